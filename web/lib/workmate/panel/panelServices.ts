// The panel's services bound to the program: the Codex account commands and event, the window's file
// drops, the file dialog and the clipboard.
import { listen, openDialog } from '$lib/bridge';
import { cancelCodexLogin, getCodexAccountStatus, logoutCodexAccount, startCodexLogin } from '$lib/workbench/api';
import type { CodexAccountStatus } from '$lib/workbench/types';
import type { PanelServices } from './workmatePanel.svelte';

export const programPanelServices: PanelServices = {
  codexStatus: getCodexAccountStatus,
  codexLogin: startCodexLogin,
  codexCancelLogin: cancelCodexLogin,
  codexLogout: logoutCodexAccount,
  onCodexAccount: (listener) => listen<CodexAccountStatus>('workbench-codex-account-updated', (event) => listener(event.payload)),
  onFileDrop: (listener) =>
    listen<{ paths?: string[] } | null>('elvora://drag-drop', (event) => {
      const paths = event.payload?.paths ?? [];
      if (paths.length) listener(paths);
    }),
  pickFiles: async (name, extensions) => {
    const chosen = await openDialog({ multiple: true, filters: [{ name, extensions }] });
    return chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
  },
  copyText: (text) => navigator.clipboard.writeText(text),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};
