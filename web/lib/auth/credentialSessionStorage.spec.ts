import { beforeEach, describe, expect, it, vi } from 'vitest';

// An in-memory keyring behind the bridge's credential operations; `failSetAfter` = n lets n writes through
// and fails every one after them, as a keyring that goes away mid-write would.
const keyring = new Map<string, string>();
let failSetAfter: number | null = null;

vi.mock('$lib/bridge', () => ({
  credentialGet: vi.fn(async (service: string, user: string) => keyring.get(`${service}/${user}`) ?? null),
  credentialSet: vi.fn(async (service: string, user: string, value: string) => {
    if (failSetAfter !== null && failSetAfter-- <= 0) throw 'Failed to store the credential: locked';
    // What the native side receives is JSON: a lone surrogate would not survive as text.
    if (/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(value)) {
      throw 'Failed to store the credential: invalid UTF-8';
    }
    keyring.set(`${service}/${user}`, value);
    return null;
  }),
  credentialDelete: vi.fn(async (service: string, user: string) => {
    keyring.delete(`${service}/${user}`);
    return null;
  }),
}));

import { credentialSessionStorage as storage, splitIntoChunks } from './credentialSessionStorage';

const KEY = 'session-key';
const entries = () => Object.fromEntries([...keyring].map(([name, value]) => [name.replace('elvora/', ''), value]));
const put = (values: Record<string, string>) => {
  for (const [user, value] of Object.entries(values)) keyring.set(`elvora/${user}`, value);
};

beforeEach(() => {
  keyring.clear();
  failSetAfter = null;
});

describe('credentialSessionStorage layout', () => {
  it.each([
    ['exactly one chunk', 1200, ['1200']],
    ['one character over', 1201, ['1200', '1']],
    ['three chunks', 2500, ['1200', '1200', '100']],
  ])('stores %s', async (_name, length, chunkLengths) => {
    const value = 'x'.repeat(length);
    await storage.setItem(KEY, value);
    const stored = entries();
    expect(stored[`${KEY}:count`]).toBe(String(chunkLengths.length));
    expect(chunkLengths.map((_, i) => String(stored[`${KEY}:${i}`].length))).toEqual(chunkLengths);
    expect(Object.keys(stored)).toHaveLength(chunkLengths.length + 1);
    expect(await storage.getItem(KEY)).toBe(value);
  });

  it('stores the empty value as the count 0 and reads it back as the empty text', async () => {
    await storage.setItem(KEY, '');
    expect(entries()).toEqual({ [`${KEY}:count`]: '0' });
    expect(await storage.getItem(KEY)).toBe('');
  });

  it.each([
    ['a count above 100', { [`${KEY}:count`]: '101' }],
    ['a negative count', { [`${KEY}:count`]: '-1' }],
    ['a count that is not a number', { [`${KEY}:count`]: 'two' }],
    ['an empty count', { [`${KEY}:count`]: '' }],
    ['a missing chunk', { [`${KEY}:count`]: '2', [`${KEY}:0`]: 'a' }],
    ['no entries at all', {}],
  ])('reads %s as absent', async (_name, stored) => {
    put(stored);
    expect(await storage.getItem(KEY)).toBeNull();
  });

  it('reads 100 chunks, the most it accepts', async () => {
    put({ [`${KEY}:count`]: '100' });
    for (let i = 0; i < 100; i++) put({ [`${KEY}:${i}`]: String(i % 10) });
    expect((await storage.getItem(KEY))?.length).toBe(100);
  });

  it('leaves no chunk of a longer value behind', async () => {
    await storage.setItem(KEY, 'a'.repeat(3000));
    await storage.setItem(KEY, 'b'.repeat(10));
    expect(entries()).toEqual({ [`${KEY}:count`]: '1', [`${KEY}:0`]: 'b'.repeat(10) });
  });

  it('removes every entry of a value', async () => {
    await storage.setItem(KEY, 'a'.repeat(2500));
    await storage.removeItem(KEY);
    expect(entries()).toEqual({});
    expect(await storage.getItem(KEY)).toBeNull();
  });
});

describe('credentialSessionStorage chunk boundaries', () => {
  it('never cuts between the two halves of an emoji', () => {
    const value = 'a'.repeat(1199) + '😀' + 'b'.repeat(5);
    const chunks = splitIntoChunks(value);
    expect(chunks.map((c) => c.length)).toEqual([1199, 7]);
    expect(chunks.join('')).toBe(value);
  });

  it('stores and reads back a session with an emoji across the boundary', async () => {
    const value = JSON.stringify({ name: 'x'.repeat(1189) + '😀🎉' + 'y'.repeat(1300) });
    await storage.setItem(KEY, value);
    expect(await storage.getItem(KEY)).toBe(value);
  });
});

describe('credentialSessionStorage failing writes', () => {
  const previous = JSON.stringify({ token: 'old', pad: 'p'.repeat(2000) });
  const next = JSON.stringify({ token: 'new', pad: 'q'.repeat(3000) });

  // Every point at which the keyring could stop accepting writes: the reader must find a whole value.
  it.each(Array.from({ length: 9 }, (_, i) => i))('keeps a whole value readable when write %i fails', async (failing) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await storage.setItem(KEY, previous);
    failSetAfter = failing;
    await storage.setItem(KEY, next);
    expect([previous, next]).toContain(await storage.getItem(KEY));
  });

  it('a failed write is logged and a later write still lands', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await storage.setItem(KEY, previous);
    failSetAfter = 5;
    await storage.setItem(KEY, next);
    expect(logged).toHaveBeenCalledWith('[keyring] setItem failed for', KEY, expect.anything());
    failSetAfter = 1;
    await storage.setItem(KEY, 'third');
    expect([next, previous, 'third']).toContain(await storage.getItem(KEY));
    failSetAfter = null;
    await storage.setItem(KEY, 'fourth');
    expect(await storage.getItem(KEY)).toBe('fourth');
    expect(Object.keys(entries()).sort()).toEqual([`${KEY}:0`, `${KEY}:count`]);
  });

  it('a failed first write leaves nothing readable', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    failSetAfter = 0;
    await storage.setItem(KEY, next);
    expect(await storage.getItem(KEY)).toBeNull();
  });
});
