import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BotCheckWidgetControl, forgetBotCheckLoad, loadBotCheckScript, type BotCheckApi, type BotCheckRenderOptions } from './botCheck';

const holder = globalThis as Record<string, unknown>;

function fakeService() {
  let options: BotCheckRenderOptions | null = null;
  const api = {
    render: vi.fn((_c: HTMLElement, o: BotCheckRenderOptions) => ((options = o), 'w1')),
    execute: vi.fn(),
    reset: vi.fn(),
    remove: vi.fn(),
  } satisfies BotCheckApi;
  return { api, options: () => options! };
}

beforeEach(() => forgetBotCheckLoad());
afterEach(() => {
  delete holder.botcheck;
  document.head.innerHTML = '';
});

describe('loadBotCheckScript', () => {
  it('adds one explicit-render script whose onload callback removes itself', async () => {
    const first = loadBotCheckScript('https://check.example/api.js');
    const again = loadBotCheckScript('https://check.example/api.js');
    expect(again).toBe(first);
    const scripts = document.head.querySelectorAll('script');
    expect(scripts).toHaveLength(1);
    const src = new URL(scripts[0].src);
    expect(src.searchParams.get('render')).toBe('explicit');
    const name = src.searchParams.get('onload')!;
    expect(name).toMatch(/^__elvoraBotCheckLoaded_[0-9a-z]{7}$/);
    expect([scripts[0].async, scripts[0].defer]).toEqual([true, true]);

    holder.botcheck = fakeService().api;
    (holder[name] as () => void)();
    await expect(first).resolves.toBe(holder.botcheck);
    expect(holder[name]).toBeUndefined();
  });

  it('forgets a failed load so that the next mount tries again', async () => {
    const failed = loadBotCheckScript('https://check.example/api.js');
    document.head.querySelector('script')!.dispatchEvent(new Event('error'));
    await expect(failed).rejects.toThrow();
    expect(Object.keys(holder).some((k) => k.startsWith('__elvoraBotCheckLoaded_'))).toBe(false);
    loadBotCheckScript('https://check.example/api.js').catch(() => {});
    expect(document.head.querySelectorAll('script')).toHaveLength(1);
  });
});

describe('BotCheckWidgetControl', () => {
  function mounted() {
    const service = fakeService();
    holder.botcheck = service.api;
    const control = new BotCheckWidgetControl(document.createElement('div'), 'site', () => {});
    control.render(service.api);
    return { control, service };
  }

  it('resolves with the token of the success callback', async () => {
    const { control, service } = mounted();
    const token = control.execute();
    service.options().callback('tok');
    await expect(token).resolves.toBe('tok');
  });

  it.each([
    ['an error code', (o: BotCheckRenderOptions) => o['error-callback']('110200'), 'Botcheck error: 110200'],
    ['an error without a code', (o: BotCheckRenderOptions) => o['error-callback'](), 'The Botcheck challenge failed'],
    ['a timeout', (o: BotCheckRenderOptions) => o['timeout-callback'](), 'The Botcheck check timed out'],
  ])('fails the challenge on %s', async (_name, fire, text) => {
    const { control, service } = mounted();
    const token = control.execute();
    fire(service.options());
    await expect(token).rejects.toThrow(text);
    service.options().callback('late'); // no pending challenge: nothing happens
  });

  it('a new challenge cancels the pending one; unmounting fails it and removes the widget', async () => {
    const { control, service } = mounted();
    const first = control.execute();
    const second = control.execute();
    await expect(first).rejects.toThrow('Cancelled by new challenge');
    control.dispose();
    await expect(second).rejects.toThrow('unmounted');
    expect(service.api.remove).toHaveBeenCalledWith('w1');
  });

  it('is not ready without the service', async () => {
    const control = new BotCheckWidgetControl(document.createElement('div'), 'site', () => {});
    await expect(control.execute()).rejects.toThrow('not ready');
  });
});
