// TestButtonLongPress: a placeholder a scene puts on a button it tries long presses on. It has
// no behaviour of its own: it exists so that scenes naming it load and copy without complaint.
#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/SceneObject.h"

class TestButtonLongPress : public engine::Cloneable<TestButtonLongPress> {
 public:
  std::string TypeName() const override;
};
