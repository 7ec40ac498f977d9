#pragma once
// The answer to one bridge request: the reply text goes back as the answer to the request's user message
// (the page bridge module) or to its script message (the page's promise for the message resolves with it).
// Used on the main thread; a holder let go on another thread hands its references to the main loop.
#include <webkit2/webkit2.h>

#include <string>

namespace gtk_host {

class BridgeReply {
 public:
  BridgeReply() = default;
  // Each takes references of its own.
  explicit BridgeReply(WebKitUserMessage* request);
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  BridgeReply(BridgeReply&& other) noexcept;
  BridgeReply& operator=(BridgeReply&& other) noexcept;
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  // One never sent leaves the request unanswered (a script message's promise is rejected).
  ~BridgeReply();

  // Sends `text` (UTF-8) as the answer; later calls do nothing. Main thread only.
  void send(std::string text);

 private:
  void release();

  WebKitUserMessage* request_ = nullptr;
  WebKitScriptMessageReply* reply_ = nullptr;
  JSCContext* context_ = nullptr;
};

}  // namespace gtk_host
