// A confirmation asked from inside a structure: the app's modal dialog, mounted for the one question.
import { mount, unmount } from 'svelte';
import ConfirmDialog from '$lib/components/shared/ConfirmDialog.svelte';

export function askConfirm(message: string, confirmLabel = 'Remove'): Promise<boolean> {
  return new Promise((resolve) => {
    const target = document.createElement('div');
    target.className = 'structure-confirm-host';
    document.body.appendChild(target);
    let dialog: Record<string, unknown> | null = null;
    const finish = (ok: boolean) => {
      if (dialog) unmount(dialog);
      dialog = null;
      target.remove();
      resolve(ok);
    };
    dialog = mount(ConfirmDialog, {
      target,
      props: { show: true, title: 'Remove sub-cause', message, confirmLabel, onConfirm: () => finish(true), onCancel: () => finish(false) },
    });
  });
}
