// The language model → support desk link.
#include "boot/SupportDeskLink.h"

#include "sdk/AiHelpManager.h"
#include "text/LocalizationModel.h"

namespace boot {
namespace {

int g_listener = 0;  // the LanguageChanged listener while linked; main thread

}  // namespace

void LinkSupportDeskToLanguage() {
  if (g_listener != 0) return;
  // A desk that fails to take the language throws; the signal logs it and the language change
  // itself still completes (texts reload), which matters more to the player than the desk.
  g_listener = LocalizationModel::LanguageChanged().Add([](Language language) {
    Tandem::AiHelpManager::Instance().UpdateLang(language);
  });
  Tandem::AiHelpManager::CurrentLanguage = [] {
    LocalizationModel* model = LocalizationModel::Instance.get();
    return model != nullptr ? model->GetCurLanguage() : LocalizationModel::GetDefaultLanguage();
  };
}

void UnlinkSupportDeskFromLanguage() {
  if (g_listener != 0) LocalizationModel::LanguageChanged().Remove(g_listener);
  g_listener = 0;
  Tandem::AiHelpManager::CurrentLanguage = nullptr;
}

}  // namespace boot
