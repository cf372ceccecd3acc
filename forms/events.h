// The root of everything that can raise an event, and the event type itself.
#pragma once

#include <functional>

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event handler; Sender is the object the event happened to.
using TNotifyEvent = std::function<void(TObject* Sender)>;
