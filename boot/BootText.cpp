// Boot-chain lookups in the language and game-text models.
#include "boot/BootText.h"

#include "text/GameTextModel.h"
#include "text/LocalizationModel.h"

// Looks the text up in the current model and fills in the arguments.
std::string BootText(std::string_view key, const std::vector<ScriptValue>& arguments) {
  GameTextModel* model = GameTextModel::Instance.get();
  if (model == nullptr) return std::string(key);
  std::vector<text::FormatArg> args;
  args.reserve(arguments.size());
  // Each script value is unpacked to the type it holds and appended in order, so positions in the
  // text match the caller's list. Every type a ScriptValue can hold must convert to a FormatArg,
  // or this does not compile.
  for (const ScriptValue& v : arguments) std::visit([&args](const auto& x) { args.emplace_back(x); }, v);
  return model->GetText(key, args);
}

bool LanguageModelLoaded() {
  LocalizationModel* model = LocalizationModel::Instance.get();
  // False both without a model and while one is still loading.
  return model != nullptr && model->Isloaded();
}

std::string TitleLogoShortName() {
  LocalizationModel* model = LocalizationModel::Instance.get();
  // No model and no current logo both lead to the empty name.
  const ResConfig* logo = model ? model->GetTitleLogo() : nullptr;
  return logo ? logo->shortName : std::string();
}
