// Points on an answer's way to the screen, marked for the Workmate benchmark ("elvora:workmate-<step>").
export type AnswerStep = 'send' | 'stored' | 'snapshot' | 'prompt' | 'request' | 'headers' | 'first-text';

export const markAnswerStep = (step: AnswerStep) => void performance.mark(`elvora:workmate-${step}`);
