// The audio card's own player: play and pause, the time text, the progress fill and seeking.

const clock = (seconds: number) => {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
};

const usableDuration = (duration: number) => (Number.isFinite(duration) && duration > 0 ? duration : 0);

/** "m:ss / m:ss"; a missing or non-positive duration counts as 0. */
export const audioTimeText = (current: number, duration: number) => `${clock(current)} / ${clock(usableDuration(duration))}`;

/** The progress fill in percent, 0..100. */
export function audioProgress(current: number, duration: number): number {
  const total = usableDuration(duration);
  if (total === 0) return 0;
  return Math.min(100, Math.max(0, (current / total) * 100));
}

/** The time a click at `x` on a bar from `left` with `width` seeks to. */
export function seekTime(x: number, left: number, width: number, duration: number): number {
  const total = usableDuration(duration);
  if (total === 0 || width <= 0) return 0;
  return Math.min(1, Math.max(0, (x - left) / width)) * total;
}

/**
 * Gives a media element the bytes it plays. A Blob goes in as its source object, so the `src` attribute
 * keeps the stored asset address that the saved markup holds; an address replaces `src`.
 */
export function setMediaSource(media: HTMLMediaElement, source: Blob | string): void {
  if (typeof source === 'string') {
    media.src = source;
    return;
  }
  try {
    media.srcObject = source;
  } catch {
    media.src = URL.createObjectURL(source);
  }
}

const wired = new WeakSet<HTMLElement>();

/** Wires an audio card's player once; `source` gives what the audio plays from. */
export function bindAudioPlayer(holder: HTMLElement, source: () => Promise<Blob | string> | Blob | string): void {
  const audio = holder.querySelector('audio');
  const play = holder.querySelector<HTMLElement>('.audio-play-btn');
  if (!audio || !play || wired.has(holder)) return;
  wired.add(holder);
  const playIcon = holder.querySelector<HTMLElement>('.play-icon');
  const pauseIcon = holder.querySelector<HTMLElement>('.pause-icon');
  const fill = holder.querySelector<HTMLElement>('.audio-progress-fill');
  const time = holder.querySelector<HTMLElement>('.audio-time');
  const icons = (playing: boolean) => {
    if (playIcon) playIcon.style.display = playing ? 'none' : '';
    if (pauseIcon) pauseIcon.style.display = playing ? '' : 'none';
  };
  const update = () => {
    if (time) time.textContent = audioTimeText(audio.currentTime, audio.duration);
    if (fill) fill.style.width = `${audioProgress(audio.currentTime, audio.duration)}%`;
  };
  // The bytes are given at once: the stored address does not play here, so its metadata (the duration
  // in the time text) would come only with the first play.
  let loading: Promise<void> | null = null;
  const load = () =>
    (loading ??= Promise.resolve()
      .then(source)
      .then((bytes) => setMediaSource(audio, bytes))
      .catch((error) => {
        loading = null;
        console.error('Failed to load audio:', error);
      }));
  void load();
  play.addEventListener('click', async (event) => {
    event.stopPropagation();
    if (!audio.paused) {
      audio.pause();
      return;
    }
    await load();
    await audio.play().catch((error) => console.error('[Audio] play failed:', error));
  });
  audio.addEventListener('play', () => icons(true));
  audio.addEventListener('pause', () => icons(false));
  audio.addEventListener('ended', () => icons(false));
  for (const name of ['timeupdate', 'loadedmetadata', 'durationchange']) audio.addEventListener(name, update);
  holder.querySelector<HTMLElement>('.audio-progress-bar')?.addEventListener('click', (event) => {
    event.stopPropagation();
    const bar = event.currentTarget as HTMLElement;
    const box = bar.getBoundingClientRect();
    audio.currentTime = seekTime(event.clientX, box.left, box.width, audio.duration);
    update();
  });
}
