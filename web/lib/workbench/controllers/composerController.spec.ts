import { describe, expect, it, vi } from 'vitest';
import { ComposerController, SIGN_IN_FIRST, SIGNING_IN, type ComposerHost } from './composerController.svelte';
import { DraftHistory, historyKey } from './draftHistory';
import type { CodexAccountStatus } from './recordTypes';

const signedIn = { signedIn: true, loginInProgress: false } as CodexAccountStatus;

function setup(over: Partial<ComposerHost> = {}, options: { accountWaitMs?: number } = {}) {
  const host: ComposerHost = {
    workbenchId: 'w1',
    chatId: () => 'c1',
    latestStatus: () => 'completed',
    account: () => signedIn,
    options: () => ({ model: 'gpt-5.4', reasoningEffort: 'high', accessMode: 'open' }),
    serviceTier: () => 'fast',
    send: vi.fn(async () => ({ chat: {}, userMessage: {}, assistantMessage: {} }) as never),
    steer: vi.fn(async () => ({ chat: {}, userMessage: {} }) as never),
    steering: vi.fn(),
    sent: vi.fn(),
    steered: vi.fn(),
    ...over,
  };
  return { host, composer: new ComposerController(host, options) };
}

describe('composer send', () => {
  it('sends the field as it stands once pending keys are in, with the panel options, once while pending', async () => {
    const { host, composer } = setup();
    composer.input('hel');
    let field = 'hel';
    // The last keys land while the press waits for them.
    const settle = () => new Promise<void>((done) => setTimeout(() => ((field = 'hello'), done()), 5));
    const first = composer.submit(settle, () => field);
    const again = await composer.submit(settle, () => field);
    expect(again).toBe(false);
    expect(await first).toBe(true);
    expect(host.send).toHaveBeenCalledTimes(1);
    expect(host.send).toHaveBeenCalledWith({
      workbenchId: 'w1',
      chatId: 'c1',
      content: 'hello',
      model: 'gpt-5.4',
      reasoningEffort: 'high',
      accessMode: 'open',
      serviceTier: 'fast',
    });
    expect(composer.draft).toBe('');
    expect(composer.pending).toBe(false);
  });

  it.each([
    ['queued', 'steer'],
    ['running', 'steer'],
    ['awaiting_approval', 'steer'],
    ['completed', 'send'],
    [null, 'send'],
  ])('latest status %s: %s', async (status, kind) => {
    const { host, composer } = setup({ latestStatus: () => status });
    composer.input('go');
    composer.addAttachments(['/r/a.ts']);
    await composer.submit();
    const call = kind === 'steer' ? host.steer : host.send;
    expect(call).toHaveBeenCalledTimes(1);
    if (kind === 'steer') {
      expect(host.steer).toHaveBeenCalledWith('w1', 'c1', 'go\n\nUser-selected attachment paths:\n- /r/a.ts');
      expect(host.steering).toHaveBeenCalled();
    }
    expect(composer.attachments).toEqual([]);
  });

  it.each([
    ['signed out', { signedIn: false, loginInProgress: false }, SIGN_IN_FIRST],
    ['signing in', { signedIn: false, loginInProgress: true }, SIGNING_IN],
  ])('refuses while %s and keeps the draft', async (_, account, text) => {
    const { host, composer } = setup({ account: () => account as CodexAccountStatus });
    composer.input('go');
    await composer.submit();
    expect(host.send).not.toHaveBeenCalled();
    expect(composer.error).toBe(text);
    expect(composer.draft).toBe('go');
  });

  it.each([
    ['signed in', signedIn, null],
    ['signed out', { signedIn: false, loginInProgress: false }, SIGN_IN_FIRST],
    ['never read', null, SIGN_IN_FIRST],
  ])('a send pressed before the account is read waits for it: %s', async (_, arrives, refusal) => {
    let account: CodexAccountStatus | null = null;
    let tell!: () => void;
    const known = new Promise<void>((done) => (tell = done));
    const { host, composer } = setup({ account: () => account, accountKnown: () => known }, { accountWaitMs: 60 });
    composer.input('go');
    const sending = composer.submit();
    await new Promise((done) => setTimeout(done, 10));
    expect(host.send).not.toHaveBeenCalled();
    expect(composer.pending).toBe(true);
    if (arrives) {
      account = arrives as CodexAccountStatus;
      tell();
    }
    expect(await sending).toBe(refusal === null);
    expect(host.send).toHaveBeenCalledTimes(refusal === null ? 1 : 0);
    expect(composer.error).toBe(refusal);
    expect(composer.draft).toBe(refusal === null ? '' : 'go');
  });

  it('keeps the draft and shows the error text when the send fails; sends nothing empty', async () => {
    const { host, composer } = setup({ send: vi.fn(async () => Promise.reject('Link a folder first before using Workbench.')) });
    composer.input('   ');
    await composer.submit();
    expect(host.send).not.toHaveBeenCalled();
    composer.input('go');
    await composer.submit();
    expect(composer.error).toBe('Link a folder first before using Workbench.');
    expect(composer.draft).toBe('go');
  });
});

describe('draft history', () => {
  it('undoes a typed word as one step, and redoes it', () => {
    const history = new DraftHistory();
    for (const text of ['h', 'he', 'hey', 'hey ', 'hey y', 'hey yo']) history.record(text, text.length);
    expect(history.undo()?.text).toBe('hey ');
    expect(history.undo()?.text).toBe('');
    expect(history.undo()).toBeNull();
    expect(history.redo()?.text).toBe('hey ');
    expect(history.redo()?.text).toBe('hey yo');
    history.record('hey you', 7);
    expect(history.redo()).toBeNull();
  });

  it.each([
    [{ key: 'z', ctrlKey: true }, 'undo'],
    [{ key: 'Z', ctrlKey: true, shiftKey: true }, 'redo'],
    [{ key: 'y', ctrlKey: true }, 'redo'],
    [{ key: 'z' }, null],
    [{ key: 'z', ctrlKey: true, altKey: true }, null],
  ])('%j is %s', (event, step) => {
    expect(historyKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...event })).toBe(step);
  });
});

describe('the draft over a closed and reopened panel', () => {
  it('comes back with its files and undo for the same Workbench only, and goes once sent', async () => {
    const first = setup({ workbenchId: 'kept' }).composer;
    first.input('half a');
    first.input('half a thought');
    first.addAttachments(['/repo/a.txt']);

    const reopened = setup({ workbenchId: 'kept' }).composer;
    expect([reopened.draft, reopened.attachments]).toEqual(['half a thought', ['/repo/a.txt']]);
    expect(setup({ workbenchId: 'another' }).composer.draft).toBe('');
    // Its own undo starts from the kept text; an undo is kept too.
    reopened.input('half a thought!');
    reopened.undo();
    expect(setup({ workbenchId: 'kept' }).composer.draft).toBe('half a thought');

    expect(await reopened.submit()).toBe(true);
    expect(setup({ workbenchId: 'kept' }).composer).toMatchObject({ draft: '', attachments: [] });
  });
});
