// The state of the profile widget and its settings menu, and what its controls do. The views are thin
// components over one instance of this class.
import { appVersion, openDialog, readFile, shellOpen } from '$lib/bridge';
import { user } from '$lib/auth/session.svelte';
import { sendProblemReport } from '$lib/diagnostics/problemReports';
import { localTroubleshootingLogEnabled, setAvatarDataUrl, setDisplayName, displayName } from '$lib/settings/settingsStore.svelte';
import {
  clearTroubleshootingLog,
  formatTroubleshootingLog,
  readTroubleshootingLog,
} from '$lib/settings/troubleshootingLog';
import {
  captureShortcutStatus,
  DEFAULT_CAPTURE_SHORTCUT,
  keyNameFromEvent,
  loadCaptureShortcut,
  normalizeShortcut,
  recordKey,
  saveCaptureShortcut,
  splitShortcut,
  validateShortcut,
} from '$lib/stores/captureShortcut.svelte';
import { showNotice } from '$lib/stores/notice.svelte';
import { checkForUpdates, failureMessage } from '$lib/updater/updates.svelte';
import { accountDeletionMessage, avatarFromBytes, AVATAR_EXTENSIONS, imageTypeOf } from './profile';

export type MenuView = 'main' | 'account' | 'privacy' | 'shortcuts' | 'help' | 'report';
export type ReportKind = 'problem' | 'account-deletion';
export type NameField = 'widget' | 'menu';

export const errorMessage = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);

export class ProfileMenu {
  open = $state(false);
  view = $state<MenuView>('main');
  popoverOpen = $state(false);
  pictureBusy = $state(false);

  editing = $state<NameField | null>(null);
  editText = $state('');

  logPreviewShown = $state(false);
  logPreviewText = $state('');

  recording = $state(false);
  recordedKeys = $state<string[]>([]);
  recorderError = $state<string | null>(null);
  saving = $state(false);

  updateCheckRunning = $state(false);
  version = $state('...');

  reportKind = $state<ReportKind>('problem');
  reportMessage = $state('');
  reportIncludeLog = $state(false);
  reportSending = $state(false);

  readonly shortcutText = $derived(normalizeShortcut(this.recordedKeys));
  readonly shortcutProblem = $derived(validateShortcut(this.recordedKeys));

  /** The recorder's error line: its own message, else the status's when the shortcut is not active. */
  readonly shortcutErrorLine = $derived(
    this.recorderError ??
      (!captureShortcutStatus.registered && captureShortcutStatus.error ? 'The desktop did not activate this shortcut.' : null),
  );

  /** Asks for the version and the stored shortcut; failures leave "unknown" and the initial status. */
  async start(): Promise<void> {
    const version = appVersion()
      .then((answer) => {
        this.version = typeof answer === 'string' && answer !== '' ? answer : 'unknown';
      })
      .catch(() => {
        this.version = 'unknown';
      });
    const shortcut = loadCaptureShortcut().catch((error: unknown) => {
      console.error('Failed to load Capture shortcut:', error);
    });
    await Promise.all([version, shortcut]);
  }

  // ---- the menu and its views ----

  /** What opening, closing and every change of view leave behind. */
  private resetPassingState(): void {
    this.popoverOpen = false;
    this.logPreviewShown = false;
    this.logPreviewText = '';
    this.recording = false;
    this.recorderError = null;
  }

  toggleMenu(): void {
    if (this.pictureBusy) return;
    if (this.open) this.closeMenu();
    else this.openMenu();
  }

  openMenu(): void {
    if (this.pictureBusy) return;
    if (this.editing) this.commitEdit();
    this.open = true;
    this.view = 'main';
    this.resetPassingState();
  }

  closeMenu(): void {
    if (this.editing) this.commitEdit();
    this.open = false;
    this.view = 'main';
    this.resetPassingState();
  }

  setView(view: MenuView): void {
    if (this.editing) this.commitEdit();
    this.view = view;
    this.resetPassingState();
    if (view === 'privacy') this.refreshLogPreview();
    if (view === 'shortcuts') {
      this.recordedKeys = splitShortcut(captureShortcutStatus.shortcut || DEFAULT_CAPTURE_SHORTCUT);
      this.recorderError = captureShortcutStatus.error ?? null;
    }
  }

  // ---- the display name ----

  /** Starts editing a name unless it is already being edited; an edit of the other name is committed. */
  startEdit(field: NameField): boolean {
    if (this.editing === field) return false;
    if (this.editing) this.commitEdit();
    this.editText = displayName.current;
    this.editing = field;
    return true;
  }

  commitEdit(text: string = this.editText): void {
    if (!this.editing) return;
    this.editing = null;
    setDisplayName(text.trim());
  }

  cancelEdit(): void {
    this.editing = null;
  }

  // ---- the picture ----

  async choosePicture(): Promise<void> {
    if (this.pictureBusy) return;
    this.popoverOpen = false;
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({
        multiple: false,
        directory: false,
        filters: [{ name: 'Images', extensions: AVATAR_EXTENSIONS }],
      });
    } catch (error) {
      showNotice('error', errorMessage(error), 6000);
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    this.pictureBusy = true;
    try {
      const bytes = await readFile(path);
      setAvatarDataUrl(await avatarFromBytes(bytes, imageTypeOf(path)));
    } catch (error) {
      showNotice('error', errorMessage(error), 6000);
    } finally {
      this.pictureBusy = false;
    }
  }

  removePicture(): void {
    setAvatarDataUrl(null);
    this.popoverOpen = false;
  }

  // ---- privacy and the log ----

  refreshLogPreview(): void {
    this.logPreviewText = formatTroubleshootingLog(readTroubleshootingLog());
  }

  toggleLogPreview(): void {
    if (this.logPreviewShown) {
      this.logPreviewShown = false;
      this.logPreviewText = '';
      return;
    }
    this.refreshLogPreview();
    this.logPreviewShown = true;
  }

  clearLog(): void {
    clearTroubleshootingLog();
    this.refreshLogPreview();
    showNotice('success', 'Local troubleshooting log cleared.', 4000);
  }

  /** With the log setting off nothing of the log is shown or attached. */
  logSettingChanged(on: boolean): void {
    if (on) return;
    this.logPreviewShown = false;
    this.logPreviewText = '';
    this.reportIncludeLog = false;
  }

  // ---- the shortcut recorder ----

  startRecording(): void {
    this.recordedKeys = [];
    this.recorderError = null;
    this.recording = true;
  }

  clearRecording(): void {
    this.recordedKeys = [];
    this.recorderError = null;
  }

  /** Takes a key-down while recording; answers whether it was taken. */
  recordKeydown(event: KeyboardEvent): boolean {
    if (!this.recording) return false;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    if (event.repeat) return true;
    const name = keyNameFromEvent(event);
    if (name === '') return true;
    const next = recordKey(this.recordedKeys, name);
    this.recordedKeys = next.keys;
    this.recorderError = next.error;
    return true;
  }

  async saveShortcut(): Promise<void> {
    if (this.saving) return;
    const problem = validateShortcut(this.recordedKeys);
    if (problem) {
      this.recorderError = problem;
      return;
    }
    this.saving = true;
    try {
      const status = await saveCaptureShortcut(normalizeShortcut(this.recordedKeys));
      this.recordedKeys = splitShortcut(status.shortcut);
      this.recording = false;
      this.recorderError = status.error ?? null;
      if (status.error) showNotice('error', `Shortcut saved, but the desktop did not activate it: ${status.error}`, 7000);
      else showNotice('success', 'Capture shortcut updated.', 4000);
    } catch (error) {
      this.failShortcut(error);
    } finally {
      this.saving = false;
    }
  }

  async resetShortcut(): Promise<void> {
    if (this.saving) return;
    this.recordedKeys = splitShortcut(DEFAULT_CAPTURE_SHORTCUT);
    this.recorderError = null;
    this.saving = true;
    try {
      const status = await saveCaptureShortcut(DEFAULT_CAPTURE_SHORTCUT);
      this.recordedKeys = splitShortcut(status.shortcut);
      this.recorderError = status.error ?? null;
      if (status.error) showNotice('error', status.error, 7000);
      else showNotice('success', 'Capture shortcut reset.', 4000);
    } catch (error) {
      this.failShortcut(error);
    } finally {
      this.saving = false;
      this.recording = false;
    }
  }

  private failShortcut(error: unknown): void {
    const text = errorMessage(error);
    this.recorderError = text;
    showNotice('error', text, 7000);
  }

  // ---- help ----

  async checkForUpdates(): Promise<void> {
    if (this.updateCheckRunning) return;
    this.updateCheckRunning = true;
    try {
      const result = await checkForUpdates({ silent: false });
      if (result.status === 'available') {
        showNotice('success', `Update ${result.version} is ready to install.`, 5000);
      } else if (result.status === 'error') {
        showNotice('error', `Update check failed: ${failureMessage(result.error)}`, 6000);
      } else {
        showNotice('success', "You're on the latest version.", 4000);
      }
    } finally {
      this.updateCheckRunning = false;
    }
  }

  async openAddress(address: string): Promise<void> {
    if (!address) return;
    try {
      await shellOpen(address);
    } catch (error) {
      showNotice('error', errorMessage(error), 6000);
    }
  }

  // ---- reports ----

  openReport(kind: ReportKind): void {
    this.setView('report');
    this.reportKind = kind;
    this.reportMessage = kind === 'account-deletion' ? accountDeletionMessage(user.current?.email) : '';
    this.reportIncludeLog = false;
  }

  /** The view a report view's back button and a sent report return to. */
  get reportOrigin(): MenuView {
    return this.reportKind === 'account-deletion' ? 'account' : 'help';
  }

  async sendReport(): Promise<void> {
    if (this.reportSending) return;
    this.reportSending = true;
    const kind = this.reportKind;
    try {
      await sendProblemReport({
        message: this.reportMessage,
        includeLog: this.reportIncludeLog && localTroubleshootingLogEnabled.current,
        kind,
      });
      showNotice('success', kind === 'account-deletion' ? 'Account deletion request sent.' : 'Report sent.', 5000);
      this.reportMessage = '';
      this.reportIncludeLog = false;
      if (this.view === 'report') this.setView(kind === 'account-deletion' ? 'account' : 'help');
    } catch (error) {
      showNotice('error', errorMessage(error), 6000);
    } finally {
      this.reportSending = false;
    }
  }
}
