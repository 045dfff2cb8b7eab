/*
 * Builds the scripts that connect a page with the program, and checks what a site page sends back.
 * For a site page, site_origin settles the one origin that counts, site_bridge_script bakes it
 * into the page together with the load's secret, token_message_heard tests each request against
 * both, and site_call carries the answer back. Courseware has a simpler pair, a fixed script and
 * courseware_call, with no secret. All values enter script text through one_element_array, so
 * quotes or line breaks in them cannot end the literal. The functions keep no state: the caller
 * holds the origin and the secret between calls.
 */
#include "native/web/site_token.h"

#include <nlohmann/json.hpp>

#include "kit/json.h"
#include "native/web/policy.h"

namespace kelu::web {

namespace {

// The courseware page's side of the bridge: `window.quro`, the host entry
// point and the page volume. Messages go out as JSON text.
constexpr std::string_view kCoursewareBridge = R"JS((function () {
  if (window.quro) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quro;
  var stringify = JSON.stringify;
  function post(message) {
    try { handler.postMessage(stringify(message)); } catch (e) {}
  }
  function text(e) { return String(e && e.message !== undefined ? e.message : e); }
  var role = 'solo', offset = 0, handlers = null, connected = false, volume = 1;
  var sounding = new Set();
  function apply(element) { try { element.volume = volume; } catch (e) {} }
  function track(element) {
    apply(element);
    sounding.add(element);
    var done = function () { sounding.delete(element); };
    element.addEventListener('ended', done, { once: true });
    element.addEventListener('pause', done, { once: true });
  }
  var play = HTMLMediaElement.prototype.play;
  HTMLMediaElement.prototype.play = function () { track(this); return play.apply(this, arguments); };
  document.addEventListener('play', function (event) {
    if (event.target instanceof HTMLMediaElement) track(event.target);
  }, true);
  document.addEventListener('pointerdown', function () { post({ type: 'pointer' }); }, true);
  function state() {
    if (!handlers || typeof handlers.state !== 'function') return null;
    try { var s = handlers.state(); return s === undefined ? null : s; }
    catch (e) { post({ type: 'error', message: text(e) }); return null; }
  }
  var api = {};
  Object.defineProperty(api, 'version', { value: 2, enumerable: true });
  Object.defineProperty(api, 'role', { get: function () { return role; }, enumerable: true });
  api.onrole = null;
  api.now = function () { return Date.now() + offset; };
  api.connect = function (h) {
    handlers = h || {};
    connected = true;
    var pages = typeof handlers.pages === 'number' && isFinite(handlers.pages) ? handlers.pages : 0;
    post({ type: 'connect', href: location.href, version: 2, data: state(), pages: pages,
           turn: typeof handlers.turn === 'function' });
  };
  api.commit = function (s) {
    if (role === 'controller') post({ type: 'commit', href: location.href, data: s === undefined ? null : s });
  };
  api.record = function (r) {
    if (role === 'controller' && r !== null && typeof r === 'object') post({ type: 'record', href: location.href, data: r });
  };
  function host(m) {
    if (!m || typeof m !== 'object') return;
    switch (m.type) {
      case 'role':
        role = String(m.role);
        offset = typeof m.offset === 'number' && isFinite(m.offset) ? m.offset : 0;
        if (typeof api.onrole === 'function') { try { api.onrole(role); } catch (e) {} }
        break;
      case 'restore':
        if (connected && handlers && typeof handlers.restore === 'function') {
          try { handlers.restore(m.data, m.info && typeof m.info === 'object' ? m.info : {}); }
          catch (e) { post({ type: 'error', message: text(e) }); }
        }
        post({ type: 'state', id: m.id, href: location.href, data: state() });
        break;
      case 'read':
        post({ type: 'state', id: m.id, href: location.href, data: state() });
        break;
      case 'turn':
        if (handlers && typeof handlers.turn === 'function') {
          try { handlers.turn(m.dir); } catch (e) { post({ type: 'error', message: text(e) }); }
        }
        break;
      case 'volume':
        var v = typeof m.volume === 'number' && !isNaN(m.volume) ? m.volume : 0;
        volume = Math.min(1, Math.max(0, v));
        document.querySelectorAll('audio,video').forEach(apply);
        sounding.forEach(apply);
        break;
    }
  }
  Object.defineProperty(window, 'quro', { value: api, writable: false, configurable: false });
  Object.defineProperty(window, '__quroHost', { value: host, writable: false, configurable: false });
})();)JS";

// The site page's side: `window.quroApp` in a top window of the configured
// origin only. Every message carries the secret of this load; the page's
// own scripts run after this one and never see it.
constexpr std::string_view kSiteBridgeHead = "(function (config, secret, origin) {\n";
// In a frame, on another origin or without the message handler this returns early and
// window.quroApp is never defined. postMessage, stringify and Map are taken at the start, before
// the page's scripts could replace those names. Each token() call gets the next id and leaves its
// promise in waiting under it; answer finds the promise by that id and removes it before settling,
// so a second answer with the same id does nothing. A missing or empty token rejects with the
// given error text, or with the default one.
constexpr std::string_view kSiteBridge = R"JS(
  if (window.top !== window || location.origin !== origin || window.quroApp) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quroApp;
  if (!handler) return;
  var send = handler.postMessage.bind(handler), stringify = JSON.stringify, Waiting = Map;
  var waiting = new Waiting(), next = 0;
  var api = Object.freeze({
    apiBase: config.apiBase,
    tenantId: config.tenantId,
    token: function () {
      var id = ++next;
      return new Promise(function (resolve, reject) {
        waiting.set(id, { resolve: resolve, reject: reject });
        try { send([secret, stringify({ type: 'token', id: id })]); } catch (e) {}
      });
    }
  });
  function answer(a) {
    if (!a || typeof a !== 'object' || !waiting.has(a.id)) return;
    var w = waiting.get(a.id);
    waiting.delete(a.id);
    if (typeof a.token === 'string' && a.token.length > 0) w.resolve(a.token);
    else w.reject(new Error(typeof a.error === 'string' && a.error.length > 0 ? a.error : 'App 没有登录'));
  }
  Object.defineProperty(window, 'quroApp', { value: api, writable: false, configurable: false });
  Object.defineProperty(window, '__quroApp', { value: answer, writable: false, configurable: false });
})JS";

// Invalid UTF-8 from a caller is replaced rather than thrown over.
std::string one_element_array(const nlohmann::json& value) {
  // The text is both JSON and a script expression: the string hi becomes ["hi"], and callers
  // append [0] to take the value out again. Objects and strings thus go through one path. dump
  // would throw on invalid UTF-8 with its default handler.
  return nlohmann::json::array({value}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Gives an origin only when the configuration and the page agree on it; otherwise none. The
// configuration must be a JSON object whose "origin" is a non-empty string.
std::optional<std::string> site_origin(std::string_view page_address, std::string_view configuration) {
  auto value = quro_core::kit::parse_strict(configuration);
  if (!value || !value->is_object()) return std::nullopt;
  const auto found = value->find("origin");
  if (found == value->end() || !found->is_string()) return std::nullopt;
  const std::string origin = found->get<std::string>();
  if (origin.empty()) return std::nullopt;
  const auto canonical = origin_of(origin);
  if (!canonical || *canonical != origin) return std::nullopt;
  const auto page = origin_of(page_address);
  if (!page || *page != origin) return std::nullopt;
  return origin;
}

// The secret ties a message to one load, and the address ties it to where the view is now, so a
// request is dropped once the view has moved to another origin. origin must be in the canonical
// form site_origin returns.
bool token_message_heard(std::string_view view_address, std::string_view origin, std::string_view expected_secret,
                         std::string_view secret) {
  // An empty expected secret refuses everything; otherwise a message with an empty secret would
  // match it.
  if (expected_secret.empty() || secret != expected_secret) return false;
  const auto current = origin_of(view_address);
  return current && *current == origin;
}

std::string site_bridge_script(std::string_view configuration, std::string_view origin, std::string_view secret) {
  // The configuration goes in parsed, so a broken text cannot break the script.
  auto value = quro_core::kit::parse_strict(configuration);
  // The head opens a function of config, secret and origin, and the tail closes and calls it. The
  // three arguments below must keep that order, since the script knows them only by position.
  std::string script(kSiteBridgeHead);
  script += kSiteBridge;
  // A configuration that does not parse becomes {}, so the script still runs, with apiBase and
  // tenantId undefined.
  script += ")(" + one_element_array(value ? *value : nlohmann::json::object()) + "[0], " +
            one_element_array(std::string(secret)) + "[0], " + one_element_array(std::string(origin)) + "[0]);";
  return script;
}

// The script leaves an existing window.quro alone, so running it twice in a document keeps the
// first bridge with its role and handlers. commit and record send only while the role is
// 'controller', and the role starts as 'solo' until a 'role' message changes it. Both 'restore'
// and 'read' are answered by a 'state' message with the same id, whose data is null if the page
// gave no state function or it threw.
std::string_view courseware_bridge_script() { return kCoursewareBridge; }

// message must be JSON text. It is quoted once more as a string and parsed in the page: {"id":3}
// is written as ["{\"id\":3}"][0]. In a document without the bridge the && makes the call do
// nothing.
std::string courseware_call(std::string_view message) {
  return "window.__quroHost&&window.__quroHost(JSON.parse(" + one_element_array(std::string(message)) + "[0]))";
}

// The answer is JSON text with the id from the page's token request, plus either a token or an
// error; an id that is not waiting is ignored by the page's side.
std::string site_call(std::string_view answer) {
  return "window.__quroApp&&window.__quroApp(JSON.parse(" + one_element_array(std::string(answer)) + "[0]))";
}

}  // namespace kelu::web
