// Packed content as `gorse run` boots it: a directory with `content/` (the catalogue and
// bundles that `gorse pack` builds), optionally `Resources/` (the built-in resources) and
// `build.json` (the build configuration packed with the app). The boot chain starts from the
// first scene of the content and runs as on a device; a start-up that cannot complete ends the
// run with its named error instead of waiting forever. Main thread only.
#pragma once

#include "boot/ContentKinds.h"

namespace boot {

// The scene the boot starts in (setting FIRST_SCENE, else build.json's "firstScene").
inline constexpr const char* kDefaultFirstScene = "Assets/Scenes/Launch.scene";

ContentKind PackedContentKind();

// The status a finished run of this kind reports: 1 when its start-up stopped with an error.
int PackedContentStatus();

}  // namespace boot
