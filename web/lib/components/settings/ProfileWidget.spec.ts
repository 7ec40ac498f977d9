import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { tick } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const fake = vi.hoisted(() => ({
  user: { current: null as { id: string; email: string; created_at: string } | null },
  accountConfigured: true,
}));

vi.mock('$lib/bridge', () => ({
  invoke: vi.fn(),
  appVersion: vi.fn(),
  openDialog: vi.fn(),
  readFile: vi.fn(),
  shellOpen: vi.fn(),
  serviceSettings: () => ({ privacyUrl: 'https://elvora.example/privacy', termsUrl: 'https://elvora.example/terms' }),
}));
vi.mock('$lib/auth/session.svelte', () => ({
  user: fake.user,
  signOutUser: vi.fn(async () => {}),
  accountServiceConfigured: () => fake.accountConfigured,
}));
vi.mock('$lib/diagnostics/problemReports', () => ({ sendProblemReport: vi.fn() }));
vi.mock('$lib/updater/updates.svelte', () => ({
  checkForUpdates: vi.fn(),
  failureMessage: (error: unknown) => (error instanceof Error ? error.message : String(error)),
}));

import * as bridge from '$lib/bridge';
import { signOutUser } from '$lib/auth/session.svelte';
import { sendProblemReport } from '$lib/diagnostics/problemReports';
import { checkForUpdates } from '$lib/updater/updates.svelte';
import { defaultSettings, settingsStore } from '$lib/settings/settingsStore.svelte';
import { LOG_STORAGE_KEY } from '$lib/settings/troubleshootingLog';
import { captureShortcutStatus } from '$lib/stores/captureShortcut.svelte';
import { appNotice, clearNotice } from '$lib/stores/notice.svelte';
import ProfileWidget from './ProfileWidget.svelte';

const invoke = vi.mocked(bridge.invoke);
type Status = { shortcut: string; registered: boolean; error: string | null };
let stored: Status;
let setShortcut: (shortcut: string) => Status | Promise<Status>;

beforeEach(() => {
  clearNotice();
  localStorage.clear();
  settingsStore.set(defaultSettings());
  Object.assign(captureShortcutStatus, { shortcut: 'Ctrl+Shift+I', registered: false, error: null });
  fake.user.current = { id: 'u1', email: 'ada@example.com', created_at: '2026-01-01T00:00:00Z' };
  fake.accountConfigured = true;
  stored = { shortcut: 'Ctrl+Shift+I', registered: true, error: null };
  setShortcut = (shortcut) => ({ shortcut, registered: true, error: null });
  invoke.mockReset().mockImplementation(async (cmd: string, args?: unknown) => {
    if (cmd === 'get_capture_shortcut') return stored;
    if (cmd === 'set_capture_shortcut') return setShortcut((args as { shortcut: string }).shortcut);
    return null;
  });
  vi.mocked(bridge.appVersion).mockReset().mockResolvedValue('1.0.0');
  vi.mocked(sendProblemReport).mockReset().mockResolvedValue(undefined);
  vi.mocked(checkForUpdates).mockReset();
});

const button = (name: string | RegExp) => screen.getByRole('button', { name });
const noticeText = () => appNotice.current && [appNotice.current.kind, appNotice.current.text];

async function mountOpen(view?: string | RegExp) {
  render(ProfileWidget);
  await tick();
  await fireEvent.click(button('Account settings'));
  if (view) await fireEvent.click(button(view));
}

async function press(key: string, options: KeyboardEventInit = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...options });
  document.body.dispatchEvent(event);
  await tick();
  return event;
}

const chips = () => [...document.querySelectorAll('.chip')].map((chip) => chip.textContent);
const errorLine = () => document.querySelector('.error-line')?.textContent ?? null;

describe('the menu', () => {
  it('opens at the main view, closes from the backdrop and reopens at the main view', async () => {
    await mountOpen();
    for (const entry of ['Account', 'Privacy & Diagnostics', 'Help', 'Sign out']) expect(button(entry)).toBeTruthy();
    await fireEvent.click(button('Help'));
    expect(screen.getByText('App version').nextElementSibling!.textContent).toBe('1.0.0');
    await fireEvent.contextMenu(button('Close account settings'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await fireEvent.contextMenu(button('Account settings'));
    await fireEvent.contextMenu(button('Account settings'));
    expect(button('Help')).toBeTruthy();
    await fireEvent.click(button('Account settings'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('shows "unknown" when the version cannot be had, and the current shortcut beside its entry', async () => {
    vi.mocked(bridge.appVersion).mockRejectedValue('no');
    stored = { shortcut: 'Alt+K', registered: true, error: null };
    await mountOpen();
    await waitFor(() => expect(button(/Shortcuts/).textContent).toContain('Alt + K'));
    await fireEvent.click(button('Help'));
    expect(screen.getByText('App version').nextElementSibling!.textContent).toBe('unknown');
  });

  it('logs a failed shortcut load and keeps the initial status', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    invoke.mockImplementation(async () => {
      throw 'lock poisoned';
    });
    await mountOpen();
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to load Capture shortcut:', 'lock poisoned'));
    expect(captureShortcutStatus.shortcut).toBe('Ctrl+Shift+I');
  });

  it('signs out, and offers neither sign-out nor account deletion for a local profile, whose account view says so', async () => {
    await mountOpen();
    await fireEvent.click(button('Sign out'));
    expect(signOutUser).toHaveBeenCalled();
    document.body.innerHTML = '';

    fake.accountConfigured = false;
    await mountOpen();
    expect(screen.queryByRole('button', { name: 'Sign out' })).toBeNull();
    await fireEvent.click(button('Account'));
    expect(screen.getByText('Local profile on this device')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Request account deletion' })).toBeNull();
  });

  it('shows the account e-mail, or "Not signed in"', async () => {
    await mountOpen('Account');
    expect(screen.getByText('Email').nextElementSibling!.textContent).toBe('ada@example.com');
    document.body.innerHTML = '';
    fake.user.current = null;
    await mountOpen('Account');
    expect(screen.getByText('Not signed in')).toBeTruthy();
  });
});

describe('the shortcut recorder', () => {
  it('records Ctrl, Shift, I with the error line and counter following, and saves it', async () => {
    await mountOpen(/^Shortcuts/);
    expect(chips()).toEqual(['Ctrl', 'Shift', 'I']);
    await fireEvent.click(button('Record'));
    expect(button('Recording...')).toBeTruthy();
    expect(screen.getByText('Click Record, then press keys')).toBeTruthy();
    expect(screen.getByText('Press the shortcut keys')).toBeTruthy();

    const pageKeys = vi.fn();
    window.addEventListener('keydown', pageKeys);
    const first = await press('Control');
    expect(first.defaultPrevented).toBe(true);
    expect(errorLine()).toBe('Press at least one modifier and one key.');
    expect((button('Save') as HTMLButtonElement).disabled).toBe(true);
    await press('Shift');
    await press('Shift', { repeat: true });
    expect(errorLine()).toBe('Press at least one modifier and one key.');
    await press('i');
    expect(chips()).toEqual(['Ctrl', 'Shift', 'I']);
    expect(errorLine()).toBeNull();
    expect(document.querySelector('.counter')!.textContent).toBe('12/48');
    await press('a');
    expect(errorLine()).toBe('Use one final key. Clear it to choose another.');
    await press('Control');
    expect(errorLine()).toBe('Shortcut cannot repeat the same key.');
    expect(pageKeys).not.toHaveBeenCalled();
    window.removeEventListener('keydown', pageKeys);

    await fireEvent.click(button('Save'));
    await waitFor(() => expect(noticeText()).toEqual(['success', 'Capture shortcut updated.']));
    expect(invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Ctrl+Shift+I' });
    expect(button('Record')).toBeTruthy();
    expect(screen.getByText('New shortcut')).toBeTruthy();
  });

  it('saves keys pressed final key first in modifier-first order, and Escape is only a key', async () => {
    await mountOpen(/^Shortcuts/);
    await fireEvent.click(button('Record'));
    await press('Escape');
    expect(chips()).toEqual(['Escape']);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    await fireEvent.click(button('Clear'));
    expect(chips()).toEqual([]);
    await press('i');
    await press('Control');
    expect(chips()).toEqual(['I', 'Ctrl']);
    await fireEvent.click(button('Save'));
    await waitFor(() => expect(chips()).toEqual(['Ctrl', 'I']));
    expect(invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Ctrl+I' });
    expect(document.querySelector('.line-value')!.textContent).toBe('Ctrl + I');
  });

  it('tells when the shortcut was stored but not activated', async () => {
    setShortcut = (shortcut) => ({ shortcut, registered: false, error: 'taken by another program' });
    await mountOpen(/^Shortcuts/);
    await fireEvent.click(button('Save'));
    await waitFor(() =>
      expect(noticeText()).toEqual(['error', 'Shortcut saved, but the desktop did not activate it: taken by another program']),
    );
    expect(errorLine()).toBe('taken by another program');
  });

  it('shows a refused save in the error line and a notice, and keeps recording', async () => {
    setShortcut = () => {
      throw 'Unsupported shortcut: F13';
    };
    await mountOpen(/^Shortcuts/);
    await fireEvent.click(button('Record'));
    await press('Control');
    await press('F13');
    await fireEvent.click(button('Save'));
    await waitFor(() => expect(noticeText()).toEqual(['error', 'Unsupported shortcut: F13']));
    expect(errorLine()).toBe('Unsupported shortcut: F13');
    expect(button('Recording...')).toBeTruthy();
  });

  it('resets to Ctrl+Shift+I and stops recording', async () => {
    await mountOpen(/^Shortcuts/);
    await fireEvent.click(button('Record'));
    await press('Alt');
    await fireEvent.click(button('Reset'));
    await waitFor(() => expect(noticeText()).toEqual(['success', 'Capture shortcut reset.']));
    expect(invoke).toHaveBeenCalledWith('set_capture_shortcut', { shortcut: 'Ctrl+Shift+I' });
    expect(chips()).toEqual(['Ctrl', 'Shift', 'I']);
    expect(button('Record')).toBeTruthy();
  });

  it('disables every button while saving', async () => {
    let finish!: (status: Status) => void;
    setShortcut = () => new Promise((resolve) => (finish = resolve));
    await mountOpen(/^Shortcuts/);
    await fireEvent.click(button('Save'));
    expect(button('Saving...')).toBeTruthy();
    for (const name of ['Record', 'Clear', 'Saving...', 'Reset']) {
      expect((button(name) as HTMLButtonElement).disabled).toBe(true);
    }
    finish({ shortcut: 'Ctrl+Shift+I', registered: true, error: null });
    await waitFor(() => expect(button('Save')).toBeTruthy());
  });

  it('says when the stored shortcut is not active, and stops recording when the view is left', async () => {
    stored = { shortcut: 'Ctrl+Shift+I', registered: false, error: null };
    Object.assign(captureShortcutStatus, { registered: false, error: 'grab failed' });
    invoke.mockImplementation(async () => ({ ...captureShortcutStatus }));
    await mountOpen(/^Shortcuts/);
    expect(errorLine()).toBe('grab failed');
    await fireEvent.click(button('Clear'));
    expect(errorLine()).toBe('The desktop did not activate this shortcut.');
    await fireEvent.click(button('Record'));
    await fireEvent.click(button('Shortcuts'));
    const event = await press('k');
    expect(event.defaultPrevented).toBe(false);
  });
});

describe('privacy and diagnostics', () => {
  const log = (message: string) => [
    { timestamp: '2026-12-15T06:00:00.000Z', level: 'error', source: 'frontend', message, appVersion: '1.0.0', os: 'Linux' },
  ];

  it('switches the three settings and mirrors them to the native side', async () => {
    await mountOpen('Privacy & Diagnostics');
    const analytics = screen.getByRole('switch', { name: 'Usage analytics' });
    expect(analytics.getAttribute('aria-checked')).toBe('false');
    await fireEvent.click(analytics);
    await fireEvent.click(screen.getByRole('switch', { name: 'Automatic error reports' }));
    expect(settingsStore.current.diagnostics).toEqual({
      usageAnalytics: true,
      automaticErrorReports: true,
      localTroubleshootingLog: true,
    });
    expect(invoke).toHaveBeenLastCalledWith('set_native_diagnostics_settings', {
      settings: { usageAnalytics: true, automaticErrorReports: true, localTroubleshootingLog: true },
    });
    expect(analytics.getAttribute('aria-checked')).toBe('true');
  });

  it('shows, hides and clears the log, and hides it at once when the log is switched off', async () => {
    localStorage.setItem(LOG_STORAGE_KEY, JSON.stringify(log('boom')));
    await mountOpen('Privacy & Diagnostics');
    await fireEvent.click(button('View log'));
    const preview = () => document.querySelector<HTMLTextAreaElement>('.log-preview');
    expect(preview()!.value).toBe('[2026-12-15T06:00:00.000Z] ERROR frontend: boom');
    await fireEvent.click(button('Hide log'));
    expect(preview()).toBeNull();
    await fireEvent.click(button('View log'));
    await fireEvent.click(button('Clear log'));
    expect(preview()!.value).toBe('No local troubleshooting entries.');
    expect(noticeText()).toEqual(['success', 'Local troubleshooting log cleared.']);

    await fireEvent.click(screen.getByRole('switch', { name: 'Local troubleshooting log' }));
    expect(preview()).toBeNull();
    expect((button('View log') as HTMLButtonElement).disabled).toBe(true);
    expect((button('Clear log') as HTMLButtonElement).disabled).toBe(true);
  });

  it('carries the hints', async () => {
    await mountOpen('Privacy & Diagnostics');
    const tips = screen.getAllByRole('tooltip').map((tip) => tip.textContent);
    expect(tips).toHaveLength(5);
    expect(tips[2]).toBe(
      'Keeps a small sanitized troubleshooting log on this device. It is not uploaded unless you include it in a report.',
    );
  });
});

describe('reports', () => {
  const message = () => screen.getByRole('textbox', { name: 'Message' }) as HTMLTextAreaElement;
  const includeLog = () => screen.getByRole('checkbox', { name: 'Include local troubleshooting log' }) as HTMLInputElement;

  it('sends a problem report with the log only when ticked, then returns to help', async () => {
    await mountOpen('Help');
    await fireEvent.click(button('Report a problem'));
    expect(message().placeholder).toBe('Describe what happened.');
    expect((button('Send') as HTMLButtonElement).disabled).toBe(true);
    await fireEvent.input(message(), { target: { value: '  it broke  ' } });
    await fireEvent.click(includeLog());
    await fireEvent.click(button('Send'));
    await waitFor(() => expect(noticeText()).toEqual(['success', 'Report sent.']));
    expect(sendProblemReport).toHaveBeenCalledWith({ message: '  it broke  ', includeLog: true, kind: 'problem' });
    expect(button('Report a problem')).toBeTruthy();
    await fireEvent.click(button('Report a problem'));
    expect(message().value).toBe('');
    expect(includeLog().checked).toBe(false);
  });

  it('keeps the message after a failed send and shows the error', async () => {
    vi.mocked(sendProblemReport).mockRejectedValue(
      new Error('Could not confirm the report was sent. Check your connection and try again.'),
    );
    await mountOpen('Help');
    await fireEvent.click(button('Report a problem'));
    await fireEvent.input(message(), { target: { value: 'again' } });
    await fireEvent.click(button('Send'));
    await waitFor(() =>
      expect(noticeText()).toEqual(['error', 'Could not confirm the report was sent. Check your connection and try again.']),
    );
    expect(message().value).toBe('again');
    expect(button('Send')).toBeTruthy();
  });

  it('prefills a deletion request and goes back to the account view', async () => {
    await mountOpen('Account');
    await fireEvent.click(button('Request account deletion'));
    expect(button('Account deletion request')).toBeTruthy();
    expect(message().value).toBe('I want to request deletion of my Elvora account (ada@example.com).');
    expect(message().placeholder).toBe('Add anything else the team should know.');
    await fireEvent.click(button('Send'));
    await waitFor(() => expect(noticeText()).toEqual(['success', 'Account deletion request sent.']));
    expect(sendProblemReport).toHaveBeenCalledWith(expect.objectContaining({ kind: 'account-deletion', includeLog: false }));
    expect(screen.getByText('Email')).toBeTruthy();
  });

  it('cannot attach the log while the log setting is off', async () => {
    await mountOpen('Help');
    await fireEvent.click(button('Report a problem'));
    await fireEvent.click(includeLog());
    settingsStore.update((s) => ({ ...s, diagnostics: { ...s.diagnostics, localTroubleshootingLog: false } }));
    await tick();
    expect(includeLog().disabled).toBe(true);
    expect(includeLog().checked).toBe(false);
    await fireEvent.input(message(), { target: { value: 'x' } });
    await fireEvent.click(button('Send'));
    expect(sendProblemReport).toHaveBeenCalledWith(expect.objectContaining({ includeLog: false }));
  });
});

describe('help', () => {
  it.each([
    [{ status: 'up-to-date' }, ['success', "You're on the latest version."]],
    [{ status: 'available', version: '1.2.0' }, ['success', 'Update 1.2.0 is ready to install.']],
    [{ status: 'error', error: new Error('offline') }, ['error', 'Update check failed: offline']],
  ])('a check answering %j shows %j', async (result, notice) => {
    let finish!: (value: unknown) => void;
    vi.mocked(checkForUpdates).mockImplementation(() => new Promise((resolve) => (finish = resolve)) as never);
    await mountOpen('Help');
    await fireEvent.click(button('Check for updates'));
    expect(checkForUpdates).toHaveBeenCalledWith({ silent: false });
    expect((button('Check for updates') as HTMLButtonElement).disabled).toBe(true);
    finish(result);
    await waitFor(() => expect(noticeText()).toEqual(notice));
    expect((button('Check for updates') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('the display name', () => {
  const names = () => screen.getAllByTitle('Edit display name');

  it('edits in place: Enter commits, Escape cancels, an empty name shows the placeholder', async () => {
    await mountOpen();
    const [menuName, widgetName] = names();
    expect(widgetName.textContent).toBe('Set nickname');
    await fireEvent.click(widgetName);
    widgetName.textContent = '  Ada Lovelace ';
    await fireEvent.input(widgetName);
    await fireEvent.keyDown(widgetName, { key: 'Enter' });
    await fireEvent.blur(widgetName);
    expect(settingsStore.current.displayName).toBe('Ada Lovelace');
    expect(menuName.textContent).toBe('Ada Lovelace');
    expect(document.querySelector('.initials')!.textContent).toBe('AL');

    await fireEvent.click(menuName);
    menuName.textContent = 'Grace';
    await fireEvent.input(menuName);
    await fireEvent.keyDown(menuName, { key: 'Escape' });
    await fireEvent.blur(menuName);
    await tick();
    expect(settingsStore.current.displayName).toBe('Ada Lovelace');
    expect(menuName.textContent).toBe('Ada Lovelace');

    await fireEvent.click(menuName);
    menuName.textContent = '   ';
    await fireEvent.blur(menuName);
    await tick();
    expect(settingsStore.current.displayName).toBe('');
    expect(widgetName.textContent).toBe('Set nickname');
  });

  it('commits an edit of one name before the other is edited, and when the view changes', async () => {
    await mountOpen();
    const [menuName, widgetName] = names();
    await fireEvent.click(widgetName);
    widgetName.textContent = 'Ada';
    await fireEvent.input(widgetName);
    await fireEvent.click(menuName);
    expect(settingsStore.current.displayName).toBe('Ada');
    menuName.textContent = 'Ada B';
    await fireEvent.input(menuName);
    await fireEvent.click(button('Help'));
    expect(settingsStore.current.displayName).toBe('Ada B');
  });
});

describe('the picture', () => {
  it('reports a failing dialog and does nothing when no file is chosen', async () => {
    vi.mocked(bridge.openDialog).mockRejectedValueOnce('dialog broke').mockResolvedValueOnce(null);
    await mountOpen();
    await fireEvent.click(button('Profile image options'));
    expect(screen.queryByRole('menuitem', { name: 'Remove Image' })).toBeNull();
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Change Image' }));
    await waitFor(() => expect(noticeText()).toEqual(['error', 'dialog broke']));
    expect(bridge.openDialog).toHaveBeenCalledWith({
      multiple: false,
      directory: false,
      filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp'] }],
    });
    clearNotice();
    await fireEvent.click(button('Profile image options'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Change Image' }));
    await tick();
    expect(bridge.readFile).not.toHaveBeenCalled();
    expect(appNotice.current).toBeNull();
  });

  it('shows the stored picture and removes it', async () => {
    settingsStore.update((s) => ({ ...s, avatarDataUrl: 'data:image/jpeg;base64,AAAA' }));
    await mountOpen();
    expect(document.querySelectorAll('.avatar img')).toHaveLength(2);
    await fireEvent.click(button('Profile image options'));
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Remove Image' }));
    expect(settingsStore.current.avatarDataUrl).toBeNull();
    expect(screen.queryByRole('menuitem')).toBeNull();
  });
});
