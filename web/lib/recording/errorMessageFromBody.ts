// The message a cloud-service answer carries in its body, for the user.

export const DEFAULT_REQUEST_ERROR = 'Workmate could not complete this request. Please try again.';

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

/**
 * For a JSON body the first of "detail", "error"."message", "error" and "message" that is present, when
 * it is a non-empty text; for any other body the trimmed body when it is short and holds no markup.
 */
export function errorMessageFromBody(body: string, fallback: string = DEFAULT_REQUEST_ERROR): string {
  const parsed = parseJson(body);
  if (parsed.ok) {
    const value = parsed.value;
    if (!value || typeof value !== 'object') return fallback;
    const record = value as Record<string, unknown>;
    const error = record.error;
    const candidates: [boolean, unknown][] = [
      ['detail' in record, record.detail],
      [!!error && typeof error === 'object' && 'message' in error, (error as { message?: unknown } | null)?.message],
      ['error' in record, error],
      ['message' in record, record.message],
    ];
    const first = candidates.find(([present]) => present);
    if (first && typeof first[1] === 'string' && first[1].trim() !== '') return first[1];
    return fallback;
  }
  const trimmed = body.trim();
  if (trimmed.length >= 1 && trimmed.length < 160 && !trimmed.includes('<')) return trimmed;
  return fallback;
}
