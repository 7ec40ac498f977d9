// The binders that bring media and content cards to life on insertion, load, undo and redo.
import { registerKindBinder } from '../kindHooks';
import { bindAudioPlayer, setMediaSource } from './audioPlayer';
import { initContentCard } from './contentCards';
import { viewerRequest, type ViewerRequest } from './documentViewer';
import { initMediaCard } from './mediaCards';

export interface CardBinderServices {
  assetUrl(path: string): string;
  /** What an audio card plays from (the stored file's bytes, or an address). */
  audioSource(path: string): Promise<Blob | string>;
  /** What a video card plays from; without it the video keeps its asset address. */
  videoSource?(path: string): Promise<Blob | string>;
  remoteAllowed(): boolean;
  openExternal(address: string): void;
  openViewer(request: ViewerRequest): void;
}

const viewerBound = new WeakSet<HTMLElement>();

/** Registers the media and content card binders; returns their removal. */
export function registerCardBinders(services: CardBinderServices): () => void {
  const removeMedia = registerKindBinder('media', (card) => {
    const { path } = initMediaCard(card, services.assetUrl);
    const audio = card.querySelector<HTMLElement>('.structure-media-audio');
    if (audio && path) bindAudioPlayer(audio, () => services.audioSource(path));
    const video = card.querySelector<HTMLVideoElement>('.structure-media-video video');
    if (video && path && services.videoSource) {
      services.videoSource(path).then(
        (source) => setMediaSource(video, source),
        (error) => console.error('Failed to load video:', error),
      );
    }
    if (viewerBound.has(card)) return;
    viewerBound.add(card);
    card.addEventListener('dblclick', () => {
      const request = viewerRequest(card);
      if (request) services.openViewer(request);
    });
  });
  const removeContent = registerKindBinder('content-card', (card) =>
    initContentCard(card, { remoteAllowed: services.remoteAllowed(), openExternal: services.openExternal }),
  );
  return () => {
    removeMedia();
    removeContent();
  };
}
