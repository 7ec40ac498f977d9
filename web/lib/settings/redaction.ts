// Redaction of secrets and personal data in everything that is logged locally or handed to the
// crash-report client. The rules run in a fixed order: earlier rules take text away from later ones
// (a header line is redacted whole before its bearer token is looked at).

export const MAX_MESSAGE_LENGTH = 500;
export const MAX_REPORT_DEPTH = 6;
export const REDACTED = '[redacted]';

const PATH_CHAR_STOP = `\\s"'<>`;

// A drive path runs through directory segments, which may contain blanks, to a last segment without
// blanks. A home path has no blanks but in its user folder ("jane doe/"), so the prose after it stays. A
// path between quotes runs to the closing quote. All forms redact a user folder such as "Jane Doe" whole.
const driveQuoted = new RegExp(`(["'])[A-Za-z]:\\\\(?=[^${PATH_CHAR_STOP}])[^"'<>\\r\\n]*(?=\\1)`, 'g');
const driveBare = new RegExp(
  `[A-Za-z]:\\\\(?=[^${PATH_CHAR_STOP}])(?:[^\\\\\\r\\n"'<>]*\\\\)*[^${PATH_CHAR_STOP}\\\\]*`,
  'g',
);
const homeQuoted = new RegExp(
  `(["'])([^"'<>\\r\\n]*?)/(?:Users|home)/(?=[^${PATH_CHAR_STOP}])[^"'<>\\r\\n]*(?=\\1)`,
  'g',
);
const homeBare = new RegExp(
  `/(?:Users|home)/(?=[^${PATH_CHAR_STOP}])(?:[^${PATH_CHAR_STOP}/]+ [^${PATH_CHAR_STOP}/]+/)?(?:[^${PATH_CHAR_STOP}/]+/)*[^${PATH_CHAR_STOP}/]*`,
  'g',
);

const RULES: [RegExp, string][] = [
  [/\b(Cookie|Set-Cookie|Authorization|X-Api-Key|X-Goog-Api-Key)[ \t]*:[ \t]*[^\r\n]+/gi, `$1: ${REDACTED}`],
  [/Bearer[ \t]+[A-Za-z0-9._~+/=-]+/gi, `Bearer ${REDACTED}`],
  [/\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\b/g, '[redacted-token]'],
  [/\b(?:sk|pk)_(?:live|test)_[A-Za-z0-9_-]{8,}\b/g, '[redacted-key]'],
  [/\bwhsec_[A-Za-z0-9_-]{8,}\b/g, '[redacted-secret]'],
  [/\bAIza[A-Za-z0-9_-]{16,}\b/g, '[redacted-key]'],
  [
    /\b(?:sk-ant-api03|sk-proj|sk|rk_live|rk_test|sess|org|proj|ghp|github_pat|glpat|hf|xox[baprs])[-_][A-Za-z0-9_=-]{12,}\b/g,
    '[redacted-key]',
  ],
  [
    /([?&])(key|api_key|apikey|token|access_token|refresh_token|id_token|code|secret|signature|sig|auth|authorization)=[^&#\s"'<>]+/gi,
    `$1$2=${REDACTED}`,
  ],
  [driveQuoted, '$1[redacted-path]'],
  [driveBare, '[redacted-path]'],
  [homeQuoted, '$1$2[redacted-path]'],
  [homeBare, '[redacted-path]'],
  [/[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g, '[redacted-email]'],
];

export function redactText(text: string): string {
  return RULES.reduce((current, [pattern, replacement]) => current.replace(pattern, replacement), text);
}

/** Cuts after `max` characters (code points, so no character is split) and marks the cut with "...". */
export function clipText(text: string, max = MAX_MESSAGE_LENGTH): string {
  if (text.length <= max) return text;
  const chars = Array.from(text);
  return chars.length <= max ? text : `${chars.slice(0, max).join('')}...`;
}

/** The text form of an error or value, redacted and cut to 500 characters. */
export function redactMessage(value: unknown): string {
  const text = value instanceof Error ? value.message : value === undefined || value === null ? '' : String(value);
  return clipText(redactText(text));
}

const SECRET_KEYS = new Set([
  'email',
  'username',
  'authorization',
  'cookie',
  'set-cookie',
  'x-api-key',
  'x-goog-api-key',
]);

/** A redacted deep copy: texts redacted, secret-named members blanked, deep nesting cut off. */
export function redactReportData(value: unknown, depth = 0): unknown {
  if (typeof value === 'string') return redactText(value);
  if (value === null || typeof value !== 'object') return value;
  if (depth >= MAX_REPORT_DEPTH) return REDACTED;
  if (Array.isArray(value)) return value.map((item) => redactReportData(item, depth + 1));
  const copy: Record<string, unknown> = {};
  for (const [key, member] of Object.entries(value)) {
    const redacted = SECRET_KEYS.has(key.toLowerCase()) ? REDACTED : redactReportData(member, depth + 1);
    // Defined, not assigned, so an own "__proto__" member stays a member.
    Object.defineProperty(copy, key, { value: redacted, enumerable: true, writable: true, configurable: true });
  }
  return copy;
}
