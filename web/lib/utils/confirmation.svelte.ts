// One confirmation at a time, asked as a promise. A page owns one `Confirmation` and shows it with
// `ConfirmPrompt`; a newer question answers the one still open with "no".

export interface ConfirmRequest {
  title?: string;
  message: string;
  hint?: string;
  confirmLabel?: string;
  checkboxLabel?: string;
  /** "neutral" for a question that removes nothing (no delete icon and colour). */
  tone?: 'danger' | 'neutral';
}

export interface ConfirmAnswer {
  confirmed: boolean;
  /** The dialog's checkbox, false when it had none or was cancelled. */
  checkboxChecked: boolean;
}

interface Open extends ConfirmRequest {
  resolve: (answer: ConfirmAnswer) => void;
}

export class Confirmation {
  current = $state<Open | null>(null);

  /** Shows the question; resolves with the answer and the checkbox. */
  ask(request: ConfirmRequest): Promise<ConfirmAnswer> {
    this.current?.resolve({ confirmed: false, checkboxChecked: false });
    return new Promise((resolve) => (this.current = { ...request, resolve }));
  }

  /** Shows the question; true when confirmed. */
  confirm = (request: ConfirmRequest | string): Promise<boolean> =>
    this.ask(typeof request === 'string' ? { message: request } : request).then((answer) => answer.confirmed);

  accept = (detail: { checkboxChecked: boolean }): void => this.answer({ confirmed: true, checkboxChecked: detail.checkboxChecked });

  cancel = (): void => this.answer({ confirmed: false, checkboxChecked: false });

  private answer(answer: ConfirmAnswer): void {
    const open = this.current;
    this.current = null;
    open?.resolve(answer);
  }
}
