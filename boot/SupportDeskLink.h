// The link between the language model and the support desk: the desk starts in the model's
// current language and follows every change of it. The two sit side by side in the layer
// order, so the host that assembles both connects them. Main thread.
#pragma once

namespace boot {

// Idempotent; a second Link while linked changes nothing.
void LinkSupportDeskToLanguage();
void UnlinkSupportDeskFromLanguage();

}  // namespace boot
