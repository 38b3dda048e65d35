#pragma once
// The scripts that give the page `window.chrome.webview`.
//
// The page's own scripts run in the page's script world. Our half of the channel runs in a
// separate world of its own (`kChannelWorld`), where the page can neither reach nor replace
// anything: there the native message handler is registered and the document's address is read.
// The two halves meet through DOM events on the document, whose payload is always a string:
// - the page posts: the page world fires kPostEvent with the message's JSON text; the channel
//   world forwards {url: location.href, json} to the native handler;
// - the native side posts: it calls kDeliverFunction in the channel world with the JSON text as
//   an argument (never pasted into script text); the channel world fires kDeliverEvent, and the
//   page world parses the text and hands the value to the page's 'message' listeners.
// Both scripts go into the top-level document only: a framed document gets no channel.
namespace platform::linux_web {

inline constexpr const char* kChannelWorld = "vorlix-lumo-channel";
inline constexpr const char* kMessageHandler = "vorlixLumo";

inline constexpr const char* kPageWorldScript = R"JS((() => {
  const target = new EventTarget();
  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  const webview = {
    postMessage(message) {
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('The message cannot be written as JSON');
      dispatch(new CustomEvent('vorlix-lumo-post', {detail: json}));
    },
    addEventListener: target.addEventListener.bind(target),
    removeEventListener: target.removeEventListener.bind(target),
  };
  document.addEventListener('vorlix-lumo-deliver', (event) => {
    if (typeof event.detail !== 'string') return;
    target.dispatchEvent(new MessageEvent('message', {data: JSON.parse(event.detail)}));
  });
  window.chrome = window.chrome || {};
  Object.defineProperty(window.chrome, 'webview', {value: webview, enumerable: true});
})();)JS";

inline constexpr const char* kChannelWorldScript = R"JS((() => {
  document.addEventListener('vorlix-lumo-post', (event) => {
    if (typeof event.detail !== 'string') return;
    window.webkit.messageHandlers.vorlixLumo.postMessage({url: location.href, json: event.detail});
  });
})();)JS";

// Called in the channel world with the arguments `json` and `origin`; true when delivered.
inline constexpr const char* kDeliverFunction = R"JS(
if (location.origin !== origin) return false;
document.dispatchEvent(new CustomEvent('vorlix-lumo-deliver', {detail: json}));
return true;)JS";

}  // namespace platform::linux_web
