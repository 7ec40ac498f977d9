import { describe, expect, it, vi } from 'vitest';
import { audioProgress, audioTimeText, bindAudioPlayer, seekTime } from './audioPlayer';
import { buildMediaCard } from './mediaCards';

describe('audio player figures', () => {
  it.each([
    [0, Number.NaN, '0:00 / 0:00', 0],
    [5.9, 0, '0:05 / 0:00', 0],
    [65, 130, '1:05 / 2:10', 50],
    [3, -1, '0:03 / 0:00', 0],
    [700, 600, '11:40 / 10:00', 100],
    [0, Number.POSITIVE_INFINITY, '0:00 / 0:00', 0],
  ])('at %d of %d shows %s and %d%%', (current, duration, text, percent) => {
    expect(audioTimeText(current, duration)).toBe(text);
    expect(audioProgress(current, duration)).toBe(percent);
  });

  it.each([
    [150, 100, 200, 60, 15],
    [50, 100, 200, 60, 0],
    [400, 100, 200, 60, 60],
    [150, 100, 200, Number.NaN, 0],
    [150, 100, 0, 60, 0],
  ])('a click at %d on a bar from %d wide %d over %ds seeks to %d', (x, left, width, duration, time) =>
    expect(seekTime(x, left, width, duration)).toBe(time));
});

describe('audio player', () => {
  it('is given its bytes when wired (its duration shows before a play), follows the state and seeks on the bar', async () => {
    const card = buildMediaCard(document, { id: 'a', file_path: '/att/tone.wav', file_type: 'audio' }, {}, { id: 's', left: 0, top: 0 });
    document.body.replaceChildren(card);
    const holder = card.querySelector<HTMLElement>('.structure-media-audio')!;
    const audio = holder.querySelector('audio')!;
    let paused = true;
    Object.defineProperty(audio, 'paused', { get: () => paused });
    Object.defineProperty(audio, 'duration', { value: 120 });
    audio.play = vi.fn(async () => {
      paused = false;
      audio.dispatchEvent(new Event('play'));
    });
    const bytes = new Blob(['RIFF'], { type: 'audio/wav' });
    const source = vi.fn(async () => bytes);
    audio.setAttribute('src', 'asset://localhost/%2Fatt%2Ftone.wav');
    bindAudioPlayer(holder, source);
    bindAudioPlayer(holder, source);
    await vi.waitFor(() => expect(audio.srcObject).toBe(bytes));
    audio.dispatchEvent(new Event('loadedmetadata'));
    expect(holder.querySelector('.audio-time')?.textContent).toBe('0:00 / 2:00');
    holder.querySelector<HTMLElement>('.audio-play-btn')!.click();
    await vi.waitFor(() => expect(audio.play).toHaveBeenCalledTimes(1));
    // It plays the bytes; the attribute that is saved keeps the stored address.
    expect([source.mock.calls.length, audio.srcObject, audio.getAttribute('src')]).toEqual([1, bytes, 'asset://localhost/%2Fatt%2Ftone.wav']);
    expect(holder.querySelector<HTMLElement>('.pause-icon')!.style.display).toBe('');
    expect(holder.querySelector<HTMLElement>('.play-icon')!.style.display).toBe('none');
    const bar = holder.querySelector<HTMLElement>('.audio-progress-bar')!;
    bar.getBoundingClientRect = () => ({ left: 0, width: 200 }) as DOMRect;
    bar.dispatchEvent(new MouseEvent('click', { clientX: 50, bubbles: true }));
    expect(audio.currentTime).toBe(30);
    expect(holder.querySelector('.audio-time')?.textContent).toBe('0:30 / 2:00');
    expect(holder.querySelector<HTMLElement>('.audio-progress-fill')!.style.width).toBe('25%');
    audio.dispatchEvent(new Event('ended'));
    expect(holder.querySelector<HTMLElement>('.play-icon')!.style.display).toBe('');
  });
});
