// Stand-in page used when the real pages are not built: shows where it runs and whether the
// service answers.
const bridge = window.__CHRONAVEL__;
document.getElementById('where').textContent = bridge
  ? `window ${bridge.windowLabel}, path ${location.pathname}, service ${bridge.config.apiBase}`
  : `no desktop shell, path ${location.pathname}`;
if (bridge) {
  fetch(`${bridge.config.apiBase}/api/health`)
    .then((r) => r.text())
    .then((text) => (document.getElementById('service').textContent = `service: ${text}`))
    .catch((e) => (document.getElementById('service').textContent = `service: ${e.message}`));
}
