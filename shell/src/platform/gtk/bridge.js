// Injected by the desktop shell at document start, before any page script runs.
// The placeholder below is replaced with the window's initial state (JSON) for each view.
(() => {
  'use strict';
  if (window.__CHRONAVEL__) return;
  const init = __CHRONAVEL_INIT__;
  const channel = window.webkit.messageHandlers.chronavel;

  const invoke = (command, args) =>
    channel.postMessage(JSON.stringify({ command: String(command), args: args === undefined ? {} : args })).then(
      (answer) => (answer === undefined || answer === null ? null : JSON.parse(answer)),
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
  Object.defineProperty(window, '__CHRONAVEL__', { value: bridge, enumerable: false, configurable: false, writable: false });
})();
