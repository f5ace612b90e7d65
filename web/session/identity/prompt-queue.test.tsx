// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';

import { createPromptQueue, usePromptSlot, type PromptName, type PromptQueue } from './prompt-queue';

describe('prompt queue', () => {
  it('the wanting prompt of highest priority shows, and keeps showing while it wants', async () => {
    const queue = createPromptQueue();
    const releaseRelayer = queue.want('relayer');
    await Promise.resolve();
    expect(queue.active()).toBe('relayer');
    const releaseNickname = queue.want('nickname');
    await Promise.resolve();
    expect(queue.active()).toBe('relayer');
    releaseRelayer();
    expect(queue.active()).toBe('nickname');
    releaseRelayer();
    expect(queue.active()).toBe('nickname');
    releaseNickname();
    expect(queue.active()).toBeNull();
    expect(queue.want('bogus' as PromptName)).toBeInstanceOf(Function);
    await Promise.resolve();
    expect(queue.active()).toBeNull();
  });
});

function Prompt({ name, queue, close }: { name: PromptName; queue: PromptQueue; close: (fn: () => void) => void }) {
  const [wanted, setWanted] = useState(true);
  close(() => setWanted(false));
  return usePromptSlot(name, wanted, queue) ? <div role="dialog">{name}</div> : null;
}

describe('usePromptSlot', () => {
  it('with the nickname and e-mail prompts wanting, only the nickname one shows, then the e-mail one', async () => {
    const queue = createPromptQueue();
    const closers: Partial<Record<PromptName, () => void>> = {};
    await act(async () => {
      render(
        <>
          <Prompt name="email" queue={queue} close={(fn) => (closers.email = fn)} />
          <Prompt name="nickname" queue={queue} close={(fn) => (closers.nickname = fn)} />
        </>,
      );
    });
    expect(screen.getAllByRole('dialog').map((d) => d.textContent)).toEqual(['nickname']);
    act(() => closers.nickname?.());
    expect(screen.getAllByRole('dialog').map((d) => d.textContent)).toEqual(['email']);
    act(() => closers.email?.());
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
