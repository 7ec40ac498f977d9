import { describe, expect, it } from 'vitest';
import { AccountError } from './accountClient';
import { friendlyAuthError, type AuthErrorContext } from './friendlyAuthError';

const WRONG = "That code didn't work. Double-check it or request a new one.";
const EXPIRED = 'That code expired. Request a new one.';
const NOT_SENT = "Couldn't send the code. Try again.";
const TOO_MANY = 'Too many requests. Wait a minute and try again.';
const BAD = "That doesn't look like a valid email.";
const NO_ACCOUNT = 'No account found with that email.';
const FALLBACK = 'Something went wrong. Please try again.';

const err = (message: string, code?: string, status?: number) => new AccountError(message, code, status);
const long = (n: number) => 'a'.repeat(n);

// [rule, error, context, text]
const cases: [string, unknown, AuthErrorContext, string][] = [
  ['1 no error', null, 'general', FALLBACK],
  ['1 undefined', undefined, 'verify-code', FALLBACK],
  ['2 fetch failed', new TypeError('Failed to fetch'), 'send-code', "Can't reach the server. Check your connection and try again."],
  ['2 webkit load failed', new TypeError('Load failed'), 'verify-code', "Can't reach the server. Check your connection and try again."],
  ['2 beats a code', err('NetworkError when attempting to fetch', 'otp_expired'), 'verify-code', "Can't reach the server. Check your connection and try again."],
  ['3 error sending', err('Error sending magic link', 'unexpected_failure', 500), 'send-code', "Couldn't send the sign-in email right now. Try again."],
  ['3 email + deliver', err('Could not deliver email'), 'send-code', "Couldn't send the sign-in email right now. Try again."],
  ['4 captcha', err('captcha verification process failed', 'captcha_failed', 400), 'send-code', 'The bot check failed. Try again.'],
  ['4 product name', new Error('Botcheck error: 300030'), 'send-code', 'The bot check failed. Try again.'],
  ['5 expired code, code-like, verifying', err('Token has expired or is invalid', 'otp_expired', 403), 'verify-code', WRONG],
  ['5 expired code, code-like, sending', err('Token has expired or is invalid', 'otp_expired', 403), 'send-code', NOT_SENT],
  ['6 expired code, not code-like, verifying', err('Token has expired', 'otp_expired', 403), 'verify-code', EXPIRED],
  ['6 expired code, not code-like, sending', err('Token has expired', 'token_expired', 403), 'send-code', NOT_SENT],
  ['6 otp_disabled', err('x', 'otp_disabled'), 'send-code', 'Email sign-in is currently disabled. Try again later.'],
  ['6 invalid_otp verifying', err('x', 'invalid_otp'), 'verify-code', WRONG],
  ['6 invalid_credentials sending', err('x', 'invalid_credentials'), 'send-code', NOT_SENT],
  ['6 email rate limit', err('x', 'over_email_send_rate_limit', 429), 'send-code', TOO_MANY],
  ['6 request rate limit', err('x', 'over_request_rate_limit'), 'verify-code', TOO_MANY],
  ['6 sms rate limit', err('x', 'over_sms_send_rate_limit'), 'general', TOO_MANY],
  ['6 email_address_invalid', err('x', 'email_address_invalid', 400), 'send-code', BAD],
  ['6 validation_failed', err('x', 'validation_failed', 422), 'send-code', BAD],
  ['6 user_not_found', err('x', 'user_not_found', 404), 'verify-code', NO_ACCOUNT],
  ['6 email_not_confirmed', err('x', 'email_not_confirmed'), 'send-code', 'Check your inbox for a confirmation email first.'],
  ['6 signup_disabled', err('x', 'signup_disabled'), 'send-code', 'New sign-ups are currently disabled.'],
  ['7 code-like without a code, verifying', err('Invalid OTP'), 'verify-code', WRONG],
  ['7 code-like without a code, general', err('invalid link'), 'general', NOT_SENT],
  ['8 expired', err('Session expired'), 'verify-code', EXPIRED],
  ['8 expired, sending', err('Session expired'), 'send-code', NOT_SENT],
  ['9 rate limit', err('Rate limit exceeded'), 'general', TOO_MANY],
  ['9 too many', err('Too many attempts'), 'general', TOO_MANY],
  ['10 user not found', err('User not found'), 'general', NO_ACCOUNT],
  ['11 email invalid', err('Email address is invalid'), 'send-code', BAD],
  ['12 server status', err('upstream', undefined, 502), 'send-code', "Server's having trouble. Please try again in a moment."],
  ['13 401 verifying', err('nope', undefined, 401), 'verify-code', WRONG],
  ['13 403 sending', err('nope', undefined, 403), 'send-code', NOT_SENT],
  ['14 short message as is', err('Account is locked', undefined, 400), 'general', 'Account is locked'],
  ['14 119 characters', new Error(long(119)), 'general', long(119)],
  ['14 a non-error value', 'Plain words', 'general', 'Plain words'],
  ['15 120 characters', new Error(long(120)), 'general', FALLBACK],
  ['15 a brace', new Error('{"raw":"json"}'), 'general', FALLBACK],
  ['15 empty message', new Error(''), 'general', FALLBACK],
];

describe('friendlyAuthError', () => {
  it.each(cases)('rule %s', (_rule, error, context, text) => {
    expect(friendlyAuthError(error, context)).toBe(text);
  });

  it('reads the code and status of a plain object as the service gives them', () => {
    expect(friendlyAuthError({ message: 'x', code: 'user_not_found', status: 404 })).toBe(NO_ACCOUNT);
  });
});
