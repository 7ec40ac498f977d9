// Keeps the account client's session text in the system credential store, cut into chunks that every
// keyring accepts.
//
// Layout of a value stored under `key` (service "elvora"):
//   "<key>:count"  the number n of chunks, as decimal text
//   "<key>:<i>"    chunk i for i in 0..n-1; the value is their concatenation
//
// Writes must never leave the user without a readable session: a keyring can fail between any two
// entries, and a half-written value would sign the user out at the next start. So a write first puts a
// complete copy under "<key>:staged" (same layout), and only then rewrites the main entries, with the main
// count removed while its chunks are in flux. The reader falls back to the staged copy whenever the main
// entries are not whole. At every point of a write the reader therefore finds either the previous value or the
// new one, whole.
import { credentialDelete, credentialGet, credentialSet } from '$lib/bridge';

export const CREDENTIAL_SERVICE = 'elvora';
export const CHUNK_SIZE = 1200;
export const MAX_CHUNKS = 100;

const STAGED = ':staged';

export interface SessionStorageAdapter {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

const countEntry = (base: string) => `${base}:count`;
const chunkEntry = (base: string, index: number) => `${base}:${index}`;

/** Slices of at most `size` code units that never split a surrogate pair (a slice may be one shorter). */
export function splitIntoChunks(value: string, size = CHUNK_SIZE): string[] {
  const chunks: string[] = [];
  let start = 0;
  while (start < value.length) {
    let end = Math.min(start + size, value.length);
    if (end < value.length && isHighSurrogate(value.charCodeAt(end - 1)) && isLowSurrogate(value.charCodeAt(end))) {
      end -= 1;
    }
    chunks.push(value.slice(start, end));
    start = end;
  }
  return chunks;
}

const isHighSurrogate = (unit: number) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit: number) => unit >= 0xdc00 && unit <= 0xdfff;

/** A failing read and a read of nothing or of the empty text all mean "no entry". */
async function readEntry(user: string): Promise<string | null> {
  try {
    const value = await credentialGet(CREDENTIAL_SERVICE, user);
    return typeof value === 'string' && value !== '' ? value : null;
  } catch {
    return null;
  }
}

function parseCount(text: string | null): number | null {
  if (text === null || !/^\d+$/.test(text.trim())) return null;
  const count = Number(text.trim());
  return count <= MAX_CHUNKS ? count : null;
}

/** Reads one layout; null when its count is missing or bad or one of its chunks is missing. */
async function readLayout(base: string): Promise<string | null> {
  const count = parseCount(await readEntry(countEntry(base)));
  if (count === null) return null;
  let value = '';
  for (let index = 0; index < count; index++) {
    const chunk = await readEntry(chunkEntry(base, index));
    if (chunk === null) return null;
    value += chunk;
  }
  return value;
}

async function deleteQuietly(user: string): Promise<void> {
  try {
    await credentialDelete(CREDENTIAL_SERVICE, user);
  } catch {
    // A removal that fails leaves an entry the reader no longer reaches through a count.
  }
}

/** Removes a layout: the count first, so that the value is gone even when a chunk deletion fails. */
async function removeLayout(base: string, knownCount: number | null): Promise<void> {
  const count = knownCount ?? parseCount(await readEntry(countEntry(base)));
  await deleteQuietly(countEntry(base));
  for (let index = 0; index < (count ?? 0); index++) await deleteQuietly(chunkEntry(base, index));
}

/** Writes the chunks, then the count that makes them readable. Throws on the first failed write. */
async function writeLayout(base: string, chunks: string[]): Promise<void> {
  for (const [index, chunk] of chunks.entries()) await credentialSet(CREDENTIAL_SERVICE, chunkEntry(base, index), chunk);
  await credentialSet(CREDENTIAL_SERVICE, countEntry(base), String(chunks.length));
}

/** Removes a count before its chunks are rewritten; a failure stops the write. */
async function deleteCountIfPresent(base: string): Promise<void> {
  if ((await readEntry(countEntry(base))) !== null) await credentialDelete(CREDENTIAL_SERVICE, countEntry(base));
}

/** Removes the chunks left from a longer value, however the earlier write ended. */
async function deleteChunksFrom(base: string, first: number): Promise<void> {
  for (let index = first; index < MAX_CHUNKS; index++) {
    if ((await readEntry(chunkEntry(base, index))) === null) return;
    await deleteQuietly(chunkEntry(base, index));
  }
}

export const credentialSessionStorage: SessionStorageAdapter = {
  async getItem(key) {
    try {
      return (await readLayout(key)) ?? (await readLayout(key + STAGED));
    } catch {
      return null;
    }
  },

  async setItem(key, value) {
    const chunks = splitIntoChunks(value);
    try {
      if ((await readLayout(key)) !== null) {
        // The staged copy becomes what the reader sees once the main count is gone.
        await deleteCountIfPresent(key + STAGED);
        await writeLayout(key + STAGED, chunks);
      }
      // Otherwise the reader already relies on the staged copy (or finds nothing), which stays untouched
      // until the main entries are whole again. Chunks must never be rewritten under a live count.
      await deleteCountIfPresent(key);
      await writeLayout(key, chunks);
      await deleteChunksFrom(key, chunks.length);
      await removeLayout(key + STAGED, null);
    } catch (error) {
      console.error('[keyring] setItem failed for', key, error);
    }
  },

  async removeItem(key) {
    try {
      await removeLayout(key + STAGED, null);
      await removeLayout(key, null);
    } catch {
      // Removal never fails the caller.
    }
  },
};
