// Injected by the desktop shell at document start, before any page script runs.
// The placeholders below are replaced with the window's initial state (JSON) and the run's secret.
(() => {
  'use strict';

  // WebKit keeps no cookies for the app: scheme the pages are served from. When the probe below
  // finds document.cookie dead, cookies are kept in local storage instead (shared by both windows,
  // kept across restarts), with the same name=value form, Max-Age and Expires rules.
  function installCookieJar() {
    document.cookie = 'chronavel-probe=1';
    if (document.cookie.includes('chronavel-probe=1')) {
      document.cookie = 'chronavel-probe=; Max-Age=0';
      return;
    }
    const jarKey = 'chronavel-cookie-jar';
    const live = () => {
      let jar = {};
      try {
        jar = JSON.parse(localStorage.getItem(jarKey) || '{}') || {};
      } catch {
        jar = {};
      }
      const now = Date.now();
      for (const [name, cookie] of Object.entries(jar)) {
        if (cookie.expires !== null && cookie.expires <= now) delete jar[name];
      }
      return jar;
    };
    Object.defineProperty(document, 'cookie', {
      configurable: true,
      get() {
        return Object.entries(live())
          .map(([name, cookie]) => `${name}=${cookie.value}`)
          .join('; ');
      },
      set(text) {
        const [pair, ...attributes] = String(text).split(';');
        const eq = pair.indexOf('=');
        const name = eq < 0 ? '' : pair.slice(0, eq).trim();
        if (!name) return;
        const value = pair.slice(eq + 1).trim();
        let expires = null;
        let maxAge = false;
        for (const attribute of attributes) {
          const at = attribute.indexOf('=');
          const key = (at < 0 ? attribute : attribute.slice(0, at)).trim().toLowerCase();
          const argument = at < 0 ? '' : attribute.slice(at + 1).trim();
          if (key === 'max-age' && /^-?\d+$/.test(argument)) {
            expires = Date.now() + Number(argument) * 1000;
            maxAge = true;
          } else if (key === 'expires' && !maxAge && !Number.isNaN(Date.parse(argument))) {
            expires = Date.parse(argument);
          }
        }
        const jar = live();
        if (expires !== null && expires <= Date.now()) delete jar[name];
        else jar[name] = { value, expires };
        localStorage.setItem(jarKey, JSON.stringify(jar));
      },
    });
  }

  if (window.__CHRONAVEL__) return;
  const init = __CHRONAVEL_INIT__;
  // Drawn by the shell for this run; every message presents it, so frames and documents this
  // script was not injected into cannot speak to the shell. Page scripts run after this one, so
  // the functions that build and post a message are taken now, before anything can replace them.
  const secret = __CHRONAVEL_SECRET__;
  const channel = window.webkit.messageHandlers.chronavel;
  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const head = '{"secret":' + stringify(secret) + ',"command":';

  const invoke = (command, args) =>
    post(head + stringify(String(command)) + ',"args":' + (args === undefined ? '{}' : stringify(args) ?? 'null') + '}').then(
      (answer) => (answer === undefined || answer === null ? null : parse(answer)),
      (reason) => {
        throw new Error(typeof reason === 'string' ? reason : reason && reason.message ? reason.message : String(reason));
      },
    );

  const bridge = {
    config: Object.freeze(init.config),
    app: Object.freeze(init.app),
    os: Object.freeze(init.os),
    windowLabel: init.windowLabel,
    invoke,
    // The pages' platform module replaces this with its own router of listener ids.
    __dispatch() {},
  };
  installCookieJar();

  Object.defineProperty(window, '__CHRONAVEL__', { value: bridge, enumerable: false, configurable: false, writable: false });
})();
