// The sign-in screen's steps: the address, then the code from the e-mail, with a resend countdown.
import type { BotCheckController } from './botCheck';
import { authError, requestSignInCode, verifySignInCode } from './session.svelte';

export const RESEND_COUNTDOWN_S = 60;
export const MIN_CODE_LENGTH = 6;
export const NO_BOT_CHECK_TEXT = "Couldn't load the bot check. Refresh and try again.";

const messageOr = (error: unknown, fallback: string) => (error instanceof Error ? error.message : fallback);

export class SignInForm {
  step = $state<'email' | 'code'>('email');
  email = $state('');
  code = $state('');
  submitting = $state(false);
  resending = $state(false);
  localError = $state('');
  countdown = $state(0);
  botCheck: BotCheckController | null = null;
  private ticker: ReturnType<typeof setInterval> | null = null;

  get errorText(): string {
    return this.localError || authError.current || '';
  }

  get sendDisabled(): boolean {
    return this.submitting || this.email.trim() === '';
  }

  get verifyDisabled(): boolean {
    return this.submitting || this.code.trim().length < MIN_CODE_LENGTH;
  }

  get resendDisabled(): boolean {
    return this.submitting || this.resending || this.countdown > 0;
  }

  get resendLabel(): string {
    if (this.resending) return 'Sending...';
    return this.countdown > 0 ? `Resend in ${this.countdown}s` : 'Resend code';
  }

  /** Typing clears the errors that an earlier attempt left. */
  edited(): void {
    if (this.localError || authError.current) this.clearErrors();
  }

  async sendCode(): Promise<void> {
    if (this.email.trim() === '' || this.submitting) return;
    const botCheck = this.botCheck;
    if (!botCheck) {
      this.localError = NO_BOT_CHECK_TEXT;
      return;
    }
    this.clearErrors();
    this.submitting = true;
    try {
      const token = await botCheck.execute();
      await requestSignInCode(this.email.trim(), token);
      this.step = 'code';
      this.startCountdown();
    } catch (error) {
      this.localError = messageOr(error, 'Failed to send code');
    } finally {
      this.submitting = false;
      botCheck.reset();
    }
  }

  async verify(): Promise<void> {
    const code = this.code.trim();
    if (code.length < MIN_CODE_LENGTH || this.submitting) return;
    this.clearErrors();
    this.submitting = true;
    try {
      await verifySignInCode(this.email.trim(), code);
      // Stays submitting: the shell replaces the screen once signed in.
    } catch (error) {
      this.localError = messageOr(error, 'Invalid code');
      this.submitting = false;
    }
  }

  async resend(): Promise<void> {
    if (this.resending || this.countdown > 0 || this.email.trim() === '') return;
    const botCheck = this.botCheck;
    if (!botCheck) {
      this.localError = NO_BOT_CHECK_TEXT;
      return;
    }
    this.clearErrors();
    this.resending = true;
    try {
      const token = await botCheck.execute();
      await requestSignInCode(this.email.trim(), token);
      this.startCountdown();
    } catch (error) {
      this.localError = messageOr(error, 'Failed to resend code');
    } finally {
      this.resending = false;
      botCheck.reset();
    }
  }

  useDifferentEmail(): void {
    this.step = 'email';
    this.code = '';
    this.clearErrors();
  }

  startCountdown(): void {
    this.stopCountdown();
    this.countdown = RESEND_COUNTDOWN_S;
    this.ticker = setInterval(() => {
      this.countdown -= 1;
      if (this.countdown <= 0) {
        this.countdown = 0;
        this.stopCountdown();
      }
    }, 1000);
  }

  stopCountdown(): void {
    if (this.ticker !== null) clearInterval(this.ticker);
    this.ticker = null;
  }

  private clearErrors(): void {
    this.localError = '';
    authError.current = null;
  }
}
