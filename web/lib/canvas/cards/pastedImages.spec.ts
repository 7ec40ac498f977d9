import { describe, expect, it } from 'vitest';
import { namedPastedImage, pastedImageName } from './pastedImages';

const AT = new Date('2026-01-02T03:04:05.678Z');

describe('pasted pictures', () => {
  it.each([
    ['image/png', 'pasted-image-2026-01-02T03-04-05-678Z.png'],
    ['image/jpeg', 'pasted-image-2026-01-02T03-04-05-678Z.jpg'],
    ['image/webp', 'pasted-image-2026-01-02T03-04-05-678Z.webp'],
    ['image/gif', 'pasted-image-2026-01-02T03-04-05-678Z.gif'],
    ['image/bmp', 'pasted-image-2026-01-02T03-04-05-678Z.png'],
  ])('%s is named %s', (type, name) => expect(pastedImageName(type, AT)).toBe(name));

  it('names only unnamed pictures and takes the first picture of the paste', () => {
    const text = new File(['x'], 'a.txt', { type: 'text/plain' });
    const named = new File(['x'], 'shot.png', { type: 'image/png' });
    expect(namedPastedImage([text, named], { now: AT })).toBe(named);
    const read = namedPastedImage([new File(['x'], 'image.jpeg', { type: 'image/jpeg' })], { now: AT, unnamed: true });
    expect([read?.name, read?.type]).toEqual(['pasted-image-2026-01-02T03-04-05-678Z.jpg', 'image/jpeg']);
    expect(namedPastedImage([new File(['x'], '', { type: 'image/png' })], { now: AT })?.name).toBe('pasted-image-2026-01-02T03-04-05-678Z.png');
    expect(namedPastedImage([text], { now: AT })).toBeNull();
  });
});
