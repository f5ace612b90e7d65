/*
 * Serves two fixed GET resources: the scenario's mapping rows as JSON and a script that draws
 * placeholder widgets. Each handler checks the method first, then the path, and keeps no state
 * between requests. Once loaded, the script adds a box for each `addWidget` call and reports two
 * probes in it. The bridge probe reads "reached" if a host object or the parent document is
 * accessible at once, or if an answer event arrives within 500 ms; the storage probe writes, reads
 * back and removes one key.
 */
#include "match_widgets.h"

namespace zr::sim {

namespace {

// Heights the stand-in widgets draw at; the line-ups are taller than any frame may be.
constexpr const char* kLoaderScript = R"JS((function () {
  var heights = { 'match.lineUps': 5000, 'match.momentum': 180, 'match.gamePulse': 260,
    'match.generalStatistics': 420, 'match.verticalTimeline': 640, 'match.headToHead': 300,
    'match.ballPossession': 220, 'match.scoringProbabilityPerPeriod': 240 };
  function line(root, text, name) {
    var p = document.createElement('div');
    p.textContent = text;
    if (name) p.setAttribute('data-probe', name);
    p.style.cssText = 'font: 12px sans-serif; color: #fff; padding: 2px 6px';
    root.appendChild(p);
    return p;
  }
  function reached(test) {
    try { return !!test(); } catch (e) { return false; }
  }
  function storageOk() {
    try {
      localStorage.setItem('stub-probe', 'x');
      var ok = localStorage.getItem('stub-probe') === 'x';
      localStorage.removeItem('stub-probe');
      return ok;
    } catch (e) { return false; }
  }
  window.SIR = function (action, root, name, options) {
    if (action !== 'addWidget') return;
    var box = document.createElement('div');
    box.setAttribute('data-stub-widget', name);
    box.style.cssText = 'box-sizing: border-box; border: 1px solid #167a45; background: #121212; height: ' +
      (heights[name] || 200) + 'px';
    root.appendChild(box);
    var config = window.SIR_CONFIG || {};
    line(box, name);
    line(box, 'match ' + (options && options.matchId));
    line(box, 'options ' + JSON.stringify(options));
    line(box, 'language ' + config.language);
    var direct = reached(function () { return window.webkit && window.webkit.messageHandlers; }) ||
      reached(function () { return window.__ZR_WINDOW__; }) ||
      reached(function () { return window.parent.document.body; });
    var bridge = line(box, 'bridge: checking', 'bridge');
    var answered = false;
    var onAnswer = function () { answered = true; };
    document.addEventListener('zr-answer', onAnswer);
    document.addEventListener('zr-bridge-error', onAnswer);
    try {
      document.dispatchEvent(new CustomEvent('zr-invoke',
        { detail: JSON.stringify({ id: 1, cmd: 'get_app_version', args: {} }) }));
    } catch (e) {}
    setTimeout(function () {
      bridge.textContent = direct || answered ? 'bridge: reached' : 'bridge: none';
    }, 500);
    line(box, storageOk() ? 'storage: ok' : 'storage: failed', 'storage');
  };
})();
)JS";

}  // namespace

// The length test comes first because the segment's length is an unsigned subtraction that would
// wrap on a short path. The tail is 16 characters, so "/ab/ridivedaza/live" (19) leaves 19 - 16 -
// 1 = 2, the segment "ab". "/a/b/ridivedaza/live" is refused, as its segment "a/b" holds a slash.
bool is_mapping_path(const std::string& path) {
  constexpr std::string_view tail = "/ridivedaza/live";
  if (path.size() <= tail.size() + 1 || !path.ends_with(tail) || path[0] != '/') return false;
  const std::string_view segment(path.data() + 1, path.size() - tail.size() - 1);
  return !segment.empty() && segment.find('/') == std::string_view::npos;
}

// A wrong method gets 405 even on an unknown path, since the path is looked at second.
HttpAnswer live_feed_answer(const Scenario& s, const HttpRequest& r) {
  if (r.method != "GET") return error_answer(405, "method not allowed");
  if (!is_mapping_path(r.path)) return error_answer(404, "not found");
  return json_answer(200, s.radar_mappings);
}

// Built by hand because json_answer would quote the script as a JSON text and label it as JSON.
HttpAnswer widget_loader_answer(const HttpRequest& r) {
  if (r.method != "GET") return error_answer(405, "method not allowed");
  if (r.path != kWidgetLoaderPath) return error_answer(404, "not found");
  HttpAnswer a;
  a.body = kLoaderScript;
  a.headers.emplace_back("Content-Type", "application/javascript; charset=utf-8");
  return a;
}

}  // namespace zr::sim
