import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeHost, HostError } from '../../tests/fakeHost';
import * as bridge from './index';

let host: FakeHost;

beforeEach(() => {
  host = new FakeHost();
});

afterEach(() => {
  host.dispose();
});

describe('invoke', () => {
  it('sends one JSON string with id, cmd and args, and resolves with the value', async () => {
    host.handle('get_all_ideas', () => [{ id: 'a' }]);
    host.handle('echo', (request) => request.args);

    await expect(bridge.invoke('get_all_ideas')).resolves.toEqual([{ id: 'a' }]);
    await expect(bridge.invoke('echo', { text: 'é "quoted"', n: 1 })).resolves.toEqual({ text: 'é "quoted"', n: 1 });

    const [first, second] = host.requests;
    expect(first).toEqual({ id: first.id, cmd: 'get_all_ideas', args: {} });
    expect(second.id).toBeGreaterThan(first.id);
  });

  it('rejects with the host error text unchanged', async () => {
    host.handle('delete_idea', () => {
      throw new HostError('Query returned no rows');
    });
    await expect(bridge.invoke('delete_idea', { id: 'x' })).rejects.toBe('Query returned no rows');
  });

  it('matches replies to requests by id, whatever the order of the replies', async () => {
    host.autoReply = false;
    host.handle('slow', (request) => `answer ${(request.args as { n: number }).n}`);
    const calls = [1, 2, 3].map((n) => bridge.invoke<string>('slow', { n }));
    for (const request of [...host.held].reverse()) host.answer(request);
    await expect(Promise.all(calls)).resolves.toEqual(['answer 1', 'answer 2', 'answer 3']);
  });

  it('ignores replies it cannot read or did not ask for', async () => {
    host.autoReply = false;
    host.handle('wait', () => 'done');
    const call = bridge.invoke('wait');
    const [request] = host.held;
    const settled = vi.fn();
    void call.then(settled, settled);

    for (const detail of [
      { id: request.id, ok: true, value: 'not a string detail' },
      'not json',
      '[1, 2]',
      JSON.stringify({ ok: true, value: 'no id' }),
      JSON.stringify({ id: request.id + 1000, ok: true, value: 'someone else' }),
    ]) {
      host.rawReply(detail);
    }
    await Promise.resolve();
    expect(settled).not.toHaveBeenCalled();

    host.answer(request);
    await expect(call).resolves.toBe('done');
    // A second reply for a settled id changes nothing.
    host.answer(request);
  });

  it('sends raw bytes as base64 in place of args', async () => {
    host.handle('upload', (request) => request.bytes);
    const bytes = Uint8Array.from([0, 1, 2, 250, 255]);
    await expect(bridge.invokeWithBytes('upload', bytes)).resolves.toBe('AAEC+v8=');
    expect(host.requests[0]).not.toHaveProperty('args');
  });
});

describe('listen', () => {
  it('registers with the host, delivers only its event, and stops on unlisten', async () => {
    const handler = vi.fn();
    const unlisten = await bridge.listen<{ id: string }>('idea_created', handler);
    const [registration] = host.requests;
    expect(registration.cmd).toBe('plugin:event|listen');
    expect(registration.args).toEqual({ event: 'idea_created' });

    host.emit('idea_created', { id: 'i1' });
    host.emit('vsq-import-progress', { done: 1 });
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler).toHaveBeenCalledWith({ event: 'idea_created', id: 100, payload: { id: 'i1' } });

    unlisten();
    unlisten();
    host.emit('idea_created', { id: 'i2' });
    expect(handler).toHaveBeenCalledTimes(1);
    const unregistrations = host.requests.filter((request) => request.cmd === 'plugin:event|unlisten');
    expect(unregistrations.map((request) => request.args)).toEqual([{ event: 'idea_created', id: 100 }]);
  });

  it('keeps other listeners of the same event when one stops, even from inside delivery', async () => {
    const second = vi.fn();
    const stopFirst: { fn?: () => void } = {};
    const first = vi.fn(() => stopFirst.fn?.());
    stopFirst.fn = await bridge.listen('capture-close-requested', first);
    await bridge.listen('capture-close-requested', second);

    host.emit('capture-close-requested', null);
    host.emit('capture-close-requested', null);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('delivers events whatever their names hold, and parses none that nobody listens to', async () => {
    const names = ['plain', 'with "quote"', 'back\\slash', 'ünïcode'];
    const seen: unknown[] = [];
    for (const name of names) await bridge.listen(name, (event) => seen.push([event.event, event.payload]));
    const parse = vi.spyOn(JSON, 'parse');
    try {
      for (let i = 0; i < 3; i++) host.emit('workbench-message-stream', { seq: i });
      expect(parse).not.toHaveBeenCalled();
      for (const name of names) host.emit(name, { name });
    } finally {
      parse.mockRestore();
    }
    expect(seen).toEqual(names.map((name) => [name, { name }]));
  });

  it('fails without a handler left behind when the host refuses the listener', async () => {
    host.handle('plugin:event|listen', () => {
      throw new HostError("Operation 'plugin:event|listen' is not allowed from 'bw-1'");
    });
    const handler = vi.fn();
    await expect(bridge.listen('idea_created', handler)).rejects.toMatch(/not allowed/);
    host.emit('idea_created', {});
    expect(handler).not.toHaveBeenCalled();
  });
});

describe('Channel', () => {
  it('travels as {"__channel": id} and delivers its messages in order until closed', async () => {
    const received: unknown[] = [];
    const channel = new bridge.Channel<number>((message) => received.push(message));
    const other = new bridge.Channel<number>(() => received.push('wrong channel'));
    host.handle('plugin:updater|download_and_install', () => null);

    await bridge.invoke('plugin:updater|download_and_install', { onEvent: channel });
    expect(host.requests[0].args).toEqual({ onEvent: { __channel: channel.id } });

    for (const n of [1, 2, 3]) host.sendOnChannel(channel.id, n);
    channel.close();
    host.sendOnChannel(channel.id, 4);
    expect(received).toEqual([1, 2, 3]);
    other.close();
  });
});

describe('window and plugin operations', () => {
  it.each([
    ['maximize', () => bridge.maximize(), 'plugin:window|maximize', {}],
    ['isMaximized', () => bridge.isMaximized(), 'plugin:window|is_maximized', {}],
    ['setSize', () => bridge.setSize(800, 600), 'plugin:window|set_size', { width: 800, height: 600 }],
    ['startResizeDragging', () => bridge.startResizeDragging('SouthEast'), 'plugin:window|start_resize_dragging', { direction: 'SouthEast' }],
    ['appVersion', () => bridge.appVersion(), 'plugin:app|version', {}],
    ['openDialog', () => bridge.openDialog({ multiple: true }), 'plugin:dialog|open', { options: { multiple: true } }],
    ['credentialSet', () => bridge.credentialSet('elvora', 'u', 'v'), 'plugin:credentials|set', { service: 'elvora', user: 'u', value: 'v' }],
  ])('%s sends %s', async (_name, call, cmd, args) => {
    host.handle(cmd as string, () => null);
    await call();
    expect(host.requests[0]).toMatchObject({ cmd, args });
  });

  it('reads file bytes from the array of byte values', async () => {
    host.handle('plugin:fs|read_file', () => [104, 105]);
    const bytes = await bridge.readFile('/tmp/a.txt');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([104, 105]);
  });

  it('reads the window label that the host put on the document', () => {
    document.documentElement.dataset.elvoraLabel = 'capture';
    expect(bridge.currentWindowLabel()).toBe('capture');
    delete document.documentElement.dataset.elvoraLabel;
    expect(bridge.currentWindowLabel()).toBe('');
  });

  it.each([
    ['/home/u/.local/share/elvora/attachments/a b.png', 'asset://localhost/%2Fhome%2Fu%2F.local%2Fshare%2Felvora%2Fattachments%2Fa%20b.png'],
    ['/x/100%#?.png', 'asset://localhost/%2Fx%2F100%25%23%3F.png'],
    ['/x/é.png', 'asset://localhost/%2Fx%2F%C3%A9.png'],
  ])('assetUrl(%s)', (path, url) => {
    expect(bridge.assetUrl(path)).toBe(url);
  });
});
