export type NoticeKind = 'error' | 'success' | 'info';

export interface Notice {
  id: number;
  kind: NoticeKind;
  text: string;
}

export const appNotice = $state<{ current: Notice | null }>({ current: null });

let lastId = 0;
let clearTimer: ReturnType<typeof setTimeout> | null = null;

function cancelTimer(): void {
  if (clearTimer !== null) clearTimeout(clearTimer);
  clearTimer = null;
}

/** Shows a notice in place of any notice on show, and clears it after durationMs. */
export function showNotice(kind: NoticeKind, text: string, durationMs = 5000): void {
  lastId += 1;
  appNotice.current = { id: lastId, kind, text };
  cancelTimer();
  clearTimer = setTimeout(() => {
    clearTimer = null;
    appNotice.current = null;
  }, durationMs);
}

export function clearNotice(): void {
  cancelTimer();
  appNotice.current = null;
}
