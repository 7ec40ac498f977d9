// Stand-ins for the web view's media capture and recorder, for the recorder's and editors' specs.

export class FakeTrack {
  stopped = false;
  constructor(
    readonly label = 'Fake mic',
    readonly settings: Record<string, unknown> = { sampleRate: 48000, channelCount: 1 },
  ) {}
  stop() {
    this.stopped = true;
  }
  getSettings() {
    return this.settings;
  }
}

export class FakeStream {
  readonly tracks = [new FakeTrack()];
  getTracks() {
    return this.tracks;
  }
  getAudioTracks() {
    return this.tracks;
  }
}

export class FakeMediaRecorder {
  static supported: string[] | null = ['audio/mp4'];
  static instances: FakeMediaRecorder[] = [];
  static isTypeSupported(type: string) {
    return FakeMediaRecorder.supported?.includes(type) ?? false;
  }

  state = 'inactive';
  ondataavailable: ((event: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  timeslice: number | undefined;
  /** What the next stop delivers as the last slice; null delivers nothing. */
  lastSlice: Blob | null = new Blob(['abc']);

  constructor(
    readonly stream: FakeStream,
    readonly options: { mimeType?: string } = {},
  ) {
    FakeMediaRecorder.instances.push(this);
  }

  get mimeType() {
    return this.options.mimeType ?? '';
  }

  start(timeslice?: number) {
    this.timeslice = timeslice;
    this.state = 'recording';
  }

  emit(data: Blob) {
    this.ondataavailable?.({ data });
  }

  stop() {
    this.state = 'inactive';
    queueMicrotask(() => {
      if (this.lastSlice) this.ondataavailable?.({ data: this.lastSlice });
      this.onstop?.();
    });
  }

  fail() {
    this.onerror?.(new Event('error'));
  }
}

export interface FakeDevices {
  streams: FakeStream[];
  getUserMedia: (constraints: unknown) => Promise<FakeStream>;
  enumerateDevices: () => Promise<{ kind: string }[]>;
}

/** Devices whose getUserMedia answers a new stream, or runs `answer` when given. */
export function fakeDevices(answer?: () => Promise<FakeStream>): FakeDevices {
  const devices: FakeDevices = {
    streams: [],
    getUserMedia: async () => {
      const stream = answer ? await answer() : new FakeStream();
      devices.streams.push(stream);
      return stream;
    },
    enumerateDevices: async () => [{ kind: 'audioinput' }],
  };
  return devices;
}
