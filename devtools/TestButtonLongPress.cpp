/*
 * A placeholder component whose only behaviour is reporting its type name.
 */
#include "devtools/TestButtonLongPress.h"

std::string TestButtonLongPress::TypeName() const { return "TestButtonLongPress"; }
