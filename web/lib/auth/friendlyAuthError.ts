// Turns whatever a sign-in step failed with into a sentence for the sign-in screen.
import { BOT_CHECK_PRODUCT } from './botCheck';

export type AuthErrorContext = 'send-code' | 'verify-code' | 'general';

const WRONG_CODE = "That code didn't work. Double-check it or request a new one.";
const EXPIRED = 'That code expired. Request a new one.';
const NOT_SENT = "Couldn't send the code. Try again.";
const TOO_MANY = 'Too many requests. Wait a minute and try again.';
const BAD_ADDRESS = "That doesn't look like a valid email.";
const NO_ACCOUNT = 'No account found with that email.';
const FALLBACK = 'Something went wrong. Please try again.';

const NETWORK_HINTS = ['failed to fetch', 'load failed', 'networkerror', 'network request failed', 'fetch failed'];
const CODE_HINTS = ['expired', 'otp', 'token', 'code', 'link'];

interface Parts {
  message: string;
  code: string;
  status: number | null;
}

function partsOf(error: unknown): Parts {
  const record = typeof error === 'object' && error !== null ? (error as Record<string, unknown>) : null;
  const message =
    error instanceof Error
      ? error.message
      : record && typeof record.message === 'string'
        ? record.message
        : String(error);
  const code = record && typeof record.code === 'string' ? record.code : '';
  const status = record && typeof record.status === 'number' ? record.status : null;
  return { message, code, status };
}

export function friendlyAuthError(error: unknown, context: AuthErrorContext = 'general'): string {
  if (error === null || error === undefined) return FALLBACK;
  const { message: m, code: c, status: s } = partsOf(error);
  const l = m.toLowerCase();
  const verifying = context === 'verify-code';
  const has = (...words: string[]) => words.some((word) => l.includes(word));
  const codeLike = l.includes('invalid') && has(...CODE_HINTS);
  const wrongOrNotSent = verifying ? WRONG_CODE : NOT_SENT;
  const expiredOrNotSent = verifying ? EXPIRED : NOT_SENT;

  if (has(...NETWORK_HINTS)) return "Can't reach the server. Check your connection and try again.";
  if (has('sending confirmation email', 'error sending') || (l.includes('email') && has('deliver', 'send'))) {
    return "Couldn't send the sign-in email right now. Try again.";
  }
  if (has('captcha', 'challenge', BOT_CHECK_PRODUCT.toLowerCase())) return 'The bot check failed. Try again.';
  if ((c === 'otp_expired' || c === 'token_expired') && codeLike) return wrongOrNotSent;
  switch (c) {
    case 'otp_expired':
    case 'token_expired':
      return expiredOrNotSent;
    case 'otp_disabled':
      return 'Email sign-in is currently disabled. Try again later.';
    case 'invalid_credentials':
    case 'invalid_otp':
      return wrongOrNotSent;
    case 'over_email_send_rate_limit':
    case 'over_request_rate_limit':
    case 'over_sms_send_rate_limit':
      return TOO_MANY;
    case 'email_address_invalid':
    case 'validation_failed':
      return BAD_ADDRESS;
    case 'user_not_found':
      return NO_ACCOUNT;
    case 'email_not_confirmed':
      return 'Check your inbox for a confirmation email first.';
    case 'signup_disabled':
      return 'New sign-ups are currently disabled.';
  }
  if (codeLike) return wrongOrNotSent;
  if (l.includes('expired')) return expiredOrNotSent;
  if (has('rate limit', 'too many')) return TOO_MANY;
  if (l.includes('user not found')) return NO_ACCOUNT;
  if (l.includes('email') && l.includes('invalid')) return BAD_ADDRESS;
  if (s !== null && s >= 500) return "Server's having trouble. Please try again in a moment.";
  if (s === 401 || s === 403) return wrongOrNotSent;
  if (m !== '' && m.length < 120 && !m.includes('{')) return m;
  return FALLBACK;
}
