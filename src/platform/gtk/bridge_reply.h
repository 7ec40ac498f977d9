#pragma once
// The answer to one bridge message: the page's promise for the message resolves with the reply text.
// Used on the main thread; a holder let go on another thread hands its references to the main loop.
#include <webkit2/webkit2.h>

#include <string_view>

namespace gtk_host {

class BridgeReply {
 public:
  BridgeReply() = default;
  // Takes references of its own to both.
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  BridgeReply(BridgeReply&& other) noexcept;
  BridgeReply& operator=(BridgeReply&& other) noexcept;
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;
  // One never sent rejects the page's promise.
  ~BridgeReply();

  // Resolves the page's promise with `text` (UTF-8); later calls do nothing. Main thread only.
  void send(std::string_view text);

 private:
  void release();

  WebKitScriptMessageReply* reply_ = nullptr;
  JSCContext* context_ = nullptr;
};

}  // namespace gtk_host
