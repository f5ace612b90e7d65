// Which onboarding prompts are showing, so that other dialogs wait for them
// instead of stacking over them. The identity prompt queue decides; this is
// its reader for the rest of the page.

import { PROMPT_NAMES, promptQueue, usePromptActive, type PromptName } from './identity/prompt-queue';

export const ONBOARDING_PROMPTS = PROMPT_NAMES;
export type OnboardingPrompt = PromptName;

/** Marks the prompt as wanting to show; the returned function takes that back. */
export function registerOnboardingPrompt(prompt: OnboardingPrompt): () => void {
  return promptQueue.want(prompt);
}

/** True while at least one onboarding prompt is showing. */
export const useOnboardingPromptActive = (): boolean => usePromptActive();
