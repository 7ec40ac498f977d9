import { fireEvent, render, screen } from '@testing-library/svelte';
import { tick } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ botCheckScriptUrl: '' }));
vi.mock('$lib/bridge', () => ({
  serviceSettings: () => ({ accountUrl: '', accountKey: '', botCheckScriptUrl: host.botCheckScriptUrl, botCheckSiteKey: 'site' }),
  currentWindowLabel: () => 'main',
  startDragging: vi.fn(async () => null),
  credentialGet: vi.fn(),
  credentialSet: vi.fn(),
  credentialDelete: vi.fn(),
}));

vi.mock('$lib/auth/session.svelte', async (importOriginal) => ({
  ...(await importOriginal<typeof import('$lib/auth/session.svelte')>()),
  requestSignInCode: vi.fn(),
  verifySignInCode: vi.fn(),
}));

import { forgetBotCheckLoad } from '$lib/auth/botCheck';
import { authError, requestSignInCode, verifySignInCode } from '$lib/auth/session.svelte';
import LoginScreen from './LoginScreen.svelte';

const requestCode = vi.mocked(requestSignInCode);
const verifyCode = vi.mocked(verifySignInCode);

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((ok, fail) => ((resolve = ok), (reject = fail)));
  return { promise, resolve, reject };
}

const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const settle = async () => {
  await vi.advanceTimersByTimeAsync(0);
  await tick();
};

async function reachCodeStep(email = 'Ada@Example.com') {
  render(LoginScreen);
  await settle();
  await fireEvent.input(screen.getByLabelText('Email'), { target: { value: email } });
  await fireEvent.click(button('Send code'));
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  host.botCheckScriptUrl = '';
  forgetBotCheckLoad();
  authError.current = null;
  requestCode.mockReset().mockResolvedValue(undefined);
  verifyCode.mockReset().mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as Record<string, unknown>).botcheck;
});

describe('LoginScreen, e-mail step', () => {
  it('enables "Send code" only with an address and shows "Sending..." while the request runs', async () => {
    render(LoginScreen);
    await settle();
    expect(screen.getByRole('heading', { name: 'Welcome to Elvora' })).toBeTruthy();
    expect(screen.getByText('Sign in to continue')).toBeTruthy();
    expect(screen.getByAltText('Elvora').getAttribute('src')).toBe('/elvora-logo.png');
    expect(button('Send code').disabled).toBe(true);

    const pending = deferred();
    requestCode.mockReturnValue(pending.promise);
    await fireEvent.input(screen.getByLabelText('Email'), { target: { value: '  ada@example.com ' } });
    expect(button('Send code').disabled).toBe(false);
    await fireEvent.click(button('Send code'));
    await settle();
    expect(button('Sending...').disabled).toBe(true);
    expect((screen.getByLabelText('Email') as HTMLInputElement).disabled).toBe(true);
    expect(requestCode).toHaveBeenCalledWith('ada@example.com', '');

    pending.resolve();
    await settle();
    expect(screen.getByRole('heading', { name: 'Check your email' })).toBeTruthy();
    expect(screen.getByText('We sent a code to ada@example.com')).toBeTruthy();
  });

  it.each([
    ['the friendly text of a failed request', new Error('Too many requests. Wait a minute and try again.'), 'Too many requests. Wait a minute and try again.'],
    ['the fallback for a failure that is not an error', 'nope', 'Failed to send code'],
  ])('shows %s and stays on the step', async (_name, failure, text) => {
    requestCode.mockRejectedValue(failure);
    render(LoginScreen);
    await settle();
    await fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'ada@example.com' } });
    await fireEvent.click(button('Send code'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(button('Send code').disabled).toBe(false);

    await fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'ada@example.co' } });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('refuses to send while the bot check has not loaded', async () => {
    host.botCheckScriptUrl = 'https://bot-check.invalid/script.js';
    render(LoginScreen);
    await settle();
    await fireEvent.input(screen.getByLabelText('Email'), { target: { value: 'ada@example.com' } });
    await fireEvent.click(button('Send code'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe("Couldn't load the bot check. Refresh and try again.");
    expect(requestCode).not.toHaveBeenCalled();
  });

  it('sends the token of a passed bot check and resets the widget for the next request', async () => {
    const api = {
      render: vi.fn((_container: HTMLElement, options: { callback: (token: string) => void }) => {
        api.options = options;
        return 'w1';
      }),
      execute: vi.fn(() => setTimeout(() => api.options!.callback('token-1'), 10)),
      reset: vi.fn(),
      remove: vi.fn(),
      options: null as { callback: (token: string) => void } | null,
    };
    (globalThis as Record<string, unknown>).botcheck = api;
    host.botCheckScriptUrl = 'https://bot-check.example/script.js';
    await reachCodeStep('ada@example.com');
    await vi.advanceTimersByTimeAsync(10);
    await settle();
    expect(requestCode).toHaveBeenCalledWith('ada@example.com', 'token-1');
    expect(api.render).toHaveBeenCalledWith(expect.any(HTMLElement), expect.objectContaining({ sitekey: 'site', theme: 'auto', execution: 'execute', appearance: 'execute' }));
    expect(api.reset).toHaveBeenLastCalledWith('w1');
  });
});

describe('LoginScreen, code step', () => {
  it('counts the resend down from 60 once a second and then offers it again', async () => {
    await reachCodeStep();
    expect(button('Resend in 60s').disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(button('Resend in 59s').disabled).toBe(true);
    await vi.advanceTimersByTimeAsync(59_000);
    expect(button('Resend code').disabled).toBe(false);

    const pending = deferred();
    requestCode.mockReturnValue(pending.promise);
    await fireEvent.click(button('Resend code'));
    await settle();
    expect(button('Sending...').disabled).toBe(true);
    pending.resolve();
    await settle();
    expect(button('Resend in 60s')).toBeTruthy();
    expect(requestCode).toHaveBeenLastCalledWith('Ada@Example.com', '');
  });

  it('enables "Verify" from 6 characters and keeps submitting after success', async () => {
    await reachCodeStep();
    const field = screen.getByPlaceholderText('Enter code') as HTMLInputElement;
    expect(field.maxLength).toBe(10);
    await fireEvent.input(field, { target: { value: '12345' } });
    expect(button('Verify').disabled).toBe(true);
    await fireEvent.input(field, { target: { value: ' 123456 ' } });
    expect(button('Verify').disabled).toBe(false);

    await fireEvent.click(button('Verify'));
    await settle();
    expect(verifyCode).toHaveBeenCalledWith('Ada@Example.com', '123456');
    expect(button('Verifying...').disabled).toBe(true);
    expect(button('Use a different email').disabled).toBe(true);
  });

  it.each([
    ['the failure text', new Error("That code didn't work. Double-check it or request a new one."), "That code didn't work. Double-check it or request a new one."],
    ['"Invalid code" for a failure that is not an error', { code: 'x' }, 'Invalid code'],
  ])('shows %s after a failed verify and allows another try', async (_name, failure, text) => {
    verifyCode.mockRejectedValue(failure);
    await reachCodeStep();
    await fireEvent.input(screen.getByPlaceholderText('Enter code'), { target: { value: '654321' } });
    await fireEvent.click(button('Verify'));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(button('Verify').disabled).toBe(false);
  });

  it('goes back to the address with the code and errors cleared, the countdown still running', async () => {
    verifyCode.mockRejectedValue(new Error('Wrong'));
    await reachCodeStep();
    await fireEvent.input(screen.getByPlaceholderText('Enter code'), { target: { value: '654321' } });
    await fireEvent.click(button('Verify'));
    await settle();
    await vi.advanceTimersByTimeAsync(5000);
    await fireEvent.click(button('Use a different email'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect((screen.getByLabelText('Email') as HTMLInputElement).value).toBe('Ada@Example.com');

    await fireEvent.click(button('Send code'));
    await settle();
    expect((screen.getByPlaceholderText('Enter code') as HTMLInputElement).value).toBe('');
    expect(button('Resend in 60s')).toBeTruthy();
  });
});
