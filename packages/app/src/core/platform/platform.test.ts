import { describe, expect, it, vi } from 'vitest';
import { createPlatform, NoShellError } from './platform';
import { createFakeBridge } from '@/test/fakeBridge';

describe('desktop platform', () => {
  it('exposes what the shell injected', () => {
    const platform = createPlatform(createFakeBridge('widget'));
    expect(platform.isDesktop).toBe(true);
    expect(platform.windowLabel).toBe('widget');
    expect(platform.osPlatform).toBe('linux');
    expect(platform.config).toEqual({ apiBase: 'http://127.0.0.1:9', clarityId: 'clarity-test' });
  });

  it('opens the store file by name for each access and shares it between windows', async () => {
    const bridge = createFakeBridge();
    const main = createPlatform(bridge);
    expect(await main.store.get('settings.json', 'widgetEnabled')).toBeUndefined();
    await main.store.set('settings.json', 'widgetEnabled', false);
    expect(await main.store.get('settings.json', 'widgetEnabled')).toBe(false);
    await main.store.delete('settings.json', 'widgetEnabled');
    expect(bridge.files.get('settings.json')!.has('widgetEnabled')).toBe(false);
    const loads = bridge.calls.filter((c) => c.command === 'store.load');
    expect(loads).toHaveLength(4);
    expect(loads.every((c) => c.args?.path === 'settings.json')).toBe(true);
  });

  it('routes events to their listener until it stops listening', async () => {
    const bridge = createFakeBridge();
    const platform = createPlatform(bridge);
    const onUpdate = vi.fn();
    const onOther = vi.fn();
    const stop = await platform.events.listen('timer:update', onUpdate);
    await platform.events.listen('tray:toggle-widget', onOther);
    const id = bridge.calls.find((c) => c.command === 'event.listen' && c.args?.event === 'timer:update');
    expect(id).toBeDefined();
    const listenIds = bridge.calls.filter((c) => c.command === 'event.listen').length;
    expect(listenIds).toBe(2);

    // The fake hands out ids in order: the first listener got the lowest one.
    bridge.dispatch({ kind: 'event', id: 1, event: 'timer:update', payload: { running: true } });
    expect(onUpdate).toHaveBeenCalledWith({ running: true });
    expect(onOther).not.toHaveBeenCalled();

    await stop();
    await stop();
    bridge.dispatch({ kind: 'event', id: 1, event: 'timer:update', payload: null });
    expect(onUpdate).toHaveBeenCalledTimes(1);
    expect(bridge.calls.filter((c) => c.command === 'event.unlisten')).toEqual([
      { command: 'event.unlisten', args: { id: 1 } },
    ]);
  });

  it('emits to all windows or to one by label', async () => {
    const bridge = createFakeBridge();
    const platform = createPlatform(bridge);
    await platform.events.emit('timer:update', { a: 1 });
    await platform.events.emitTo('widget', 'timer:state');
    expect(bridge.calls).toEqual([
      { command: 'event.emit', args: { event: 'timer:update', payload: { a: 1 } } },
      { command: 'event.emit_to', args: { target: 'widget', event: 'timer:state', payload: null } },
    ]);
  });

  it('hands hot-key presses to the handler of that combination and stops after unregistering', async () => {
    const bridge = createFakeBridge();
    const platform = createPlatform(bridge);
    const handler = vi.fn();
    await platform.hotkeys.register('Shift+Alt+S', handler);
    await expect(platform.hotkeys.register('Shift+Alt+S', vi.fn())).rejects.toThrow(
      'Failed to register shortcut Shift+Alt+S',
    );
    bridge.dispatch({ kind: 'hotkey', id: 1, shortcut: 'Shift+Alt+S', state: 'Pressed' });
    expect(handler).toHaveBeenCalledWith('Shift+Alt+S', 'Pressed');
    expect(await platform.hotkeys.isRegistered('Shift+Alt+S')).toBe(true);
    await platform.hotkeys.unregister('Shift+Alt+S');
    bridge.dispatch({ kind: 'hotkey', id: 1, shortcut: 'Shift+Alt+S', state: 'Released' });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(await platform.hotkeys.isRegistered('Shift+Alt+S')).toBe(false);
  });

  it("passes the shell's refusals on to the caller", async () => {
    const platform = createPlatform(createFakeBridge());
    await expect(platform.openUrl('https://example.org')).rejects.toThrow('Command opener.open_url not found');
  });

  it('addresses windows by label, defaulting to its own', async () => {
    const bridge = createFakeBridge();
    const platform = createPlatform(bridge);
    await platform.windows.show('widget');
    await platform.windows.setPosition({ x: 10, y: 20 });
    expect(bridge.calls).toEqual([
      { command: 'window.show', args: { label: 'widget' } },
      { command: 'window.set_position', args: { label: undefined, x: 10, y: 20 } },
    ]);
  });
});

describe('desktop services of the shell', () => {
  it('maps each call to its bridge command and arguments', async () => {
    const bridge = createFakeBridge();
    const platform = createPlatform(bridge);
    const keep = [{ id: 'keep', label: 'Keep' }];
    await platform.desktop.notify('away', 'Chronavel', 'Away?', keep);
    await platform.desktop.closeNotification('away');
    await platform.desktop.watchAway(300);
    await platform.desktop.setStartsAtLogin(true);
    await platform.desktop.setTrayTimer({ running: null, recent: [{ id: 'e1', description: 'A' }] });
    await platform.windows.isMinimized();
    expect(bridge.calls.map((c) => [c.command, c.args])).toEqual([
      ['notification.show', { tag: 'away', title: 'Chronavel', body: 'Away?', actions: keep }],
      ['notification.close', { tag: 'away' }],
      ['idle.watch', { seconds: 300 }],
      ['autostart.set', { enabled: true }],
      ['tray.set_timer', { running: null, recent: [{ id: 'e1', description: 'A' }] }],
      ['window.is_minimized', { label: undefined }],
    ]);
  });

  it('in a browser: nothing to watch or show in a tray, no notification with actions', async () => {
    const browser = createPlatform(undefined);
    await expect(browser.desktop.notify('t', 'T', 'B')).rejects.toBeInstanceOf(NoShellError);
    await expect(browser.desktop.watchAway(60)).resolves.toBeUndefined();
    await expect(browser.desktop.startsAtLogin()).resolves.toBe(false);
    await expect(browser.desktop.setTrayTimer({ running: null, recent: [] })).resolves.toBeUndefined();
  });
});

describe('browser platform', () => {
  const platform = createPlatform(undefined);

  it('answers "no shell" everywhere', async () => {
    expect(platform.isDesktop).toBe(false);
    expect(platform.windowLabel).toBeNull();
    expect(platform.config).toBeNull();
    expect(platform.osPlatform).toBeNull();
    await platform.store.set('auth.json', 'token', 'x');
    expect(await platform.store.get('auth.json', 'token')).toBeUndefined();
    await expect(platform.hotkeys.register('Shift+Alt+S', vi.fn())).rejects.toBeInstanceOf(NoShellError);
    await expect(platform.windows.show()).rejects.toBeInstanceOf(NoShellError);
    const stop = await platform.events.listen('timer:update', vi.fn());
    await expect(stop()).resolves.toBeUndefined();
  });
});
