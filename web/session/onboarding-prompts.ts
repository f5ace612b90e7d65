// Which onboarding prompts are showing, so that other dialogs wait for them
// instead of stacking over them. A prompt registers itself while it shows.

import { useSyncExternalStore } from 'react';

export const ONBOARDING_PROMPTS = Object.freeze(['nickname', 'email', 'relayer'] as const);
export type OnboardingPrompt = (typeof ONBOARDING_PROMPTS)[number];

const showing = new Set<OnboardingPrompt>();
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((listener) => listener());

/** Marks the prompt as showing; the returned function unmarks it. */
export function registerOnboardingPrompt(prompt: OnboardingPrompt): () => void {
  if (!ONBOARDING_PROMPTS.includes(prompt)) return () => {};
  showing.add(prompt);
  notify();
  return () => {
    if (showing.delete(prompt)) notify();
  };
}

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};
const anyShowing = () => showing.size > 0;

/** True while at least one onboarding prompt is showing. */
export const useOnboardingPromptActive = (): boolean => useSyncExternalStore(subscribe, anyShowing, anyShowing);
