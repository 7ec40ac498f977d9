import { describe, expect, it, vi } from 'vitest';
import { accountDeletionMessage, avatarFromBytes, centredSquare, imageTypeOf, initialsOf, type AvatarDeps } from './profile';

describe('initials', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['ada', 'A'],
    ['  ada   de \t lovelace  ', 'AL'],
    ['Grace Hopper', 'GH'],
    ['émile zola', 'ÉZ'],
  ])('%j gives %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });
});

describe('the deletion request text', () => {
  it.each([
    ['a@b.example', 'I want to request deletion of my Elvora account (a@b.example).'],
    [null, 'I want to request deletion of my Elvora account.'],
    ['', 'I want to request deletion of my Elvora account.'],
  ])('for %j reads %j', (email, text) => {
    expect(accountDeletionMessage(email)).toBe(text);
  });
});

describe('the picture', () => {
  function fakeDeps(image: { width: number; height: number } | Error, context: 'ok' | 'none' = 'ok') {
    const drawImage = vi.fn();
    const toDataURL = vi.fn(() => 'data:image/jpeg;base64,AAAA');
    const revoked: string[] = [];
    const sizes: [number, number][] = [];
    const deps: AvatarDeps = {
      decode: async () => {
        if (image instanceof Error) throw image;
        return { ...image, source: {} as CanvasImageSource };
      },
      createCanvas: (width, height) => {
        sizes.push([width, height]);
        return { getContext: () => (context === 'ok' ? { drawImage } : null), toDataURL } as unknown as HTMLCanvasElement;
      },
      createObjectUrl: () => 'blob:elvora://localhost/1',
      revokeObjectUrl: (url) => revoked.push(url),
    };
    return { deps, drawImage, toDataURL, revoked, sizes };
  }

  it('stores the centred square of a wide picture scaled to 128 × 128 as JPEG 0.85', async () => {
    const { deps, drawImage, toDataURL, revoked, sizes } = fakeDeps({ width: 300, height: 200 });
    await expect(avatarFromBytes(new Uint8Array([1]), 'image/png', deps)).resolves.toBe('data:image/jpeg;base64,AAAA');
    expect(sizes).toEqual([[128, 128]]);
    expect(drawImage.mock.calls[0].slice(1)).toEqual([50, 0, 200, 200, 0, 0, 128, 128]);
    expect(toDataURL).toHaveBeenCalledWith('image/jpeg', 0.85);
    expect(revoked).toEqual(['blob:elvora://localhost/1']);
  });

  it.each([
    [new Error('bad bytes'), 'ok', 'Failed to decode image.'],
    [{ width: 0, height: 0 }, 'ok', 'Failed to decode image.'],
    [{ width: 10, height: 10 }, 'none', 'Canvas 2D context unavailable.'],
  ] as const)('fails with %j / context %s as %j and still releases the address', async (image, context, text) => {
    const { deps, revoked } = fakeDeps(image, context);
    await expect(avatarFromBytes(new Uint8Array([1]), '', deps)).rejects.toThrow(text);
    expect(revoked).toHaveLength(1);
  });

  it('centres tall pictures too', () => {
    expect(centredSquare(200, 300)).toEqual({ sx: 0, sy: 50, side: 200 });
  });

  it.each([
    ['/home/u/me.PNG', 'image/png'],
    ['/a/b.jpeg', 'image/jpeg'],
    ['/a/b.webp', 'image/webp'],
    ['/a/noext', ''],
  ])('%s is read as %j', (path, type) => {
    expect(imageTypeOf(path)).toBe(type);
  });
});
