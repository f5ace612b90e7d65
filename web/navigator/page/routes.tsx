// The home route and the signed-in guard of the main window's other pages.

import type { ComponentType } from 'react';
import { Navigate } from 'react-router-dom';

import { useCore } from '../../session/core/CoreProvider';
import { isCoreResetDone } from '../../session/core/core-reset';
import { SignInPage } from '../../session/sign-in/SignInPage';
import { useMainWindow } from '../../shell/main-window';
import { HomePage } from './HomePage';

/** "/": in the main window the sign-in screen, once per page load, until the user is signed in. */
export function HomeRoute() {
  const { isMainWindow } = useMainWindow();
  const { isLoggedIn } = useCore();
  if (isMainWindow && (!isLoggedIn || !isCoreResetDone())) return <SignInPage />;
  return <HomePage />;
}

/** A page for signed-in users only; anyone else goes home. */
export function SignedInRoute<P extends object>({ Component, ...props }: { Component: ComponentType<P> } & P) {
  const { isLoggedIn } = useCore();
  if (!isLoggedIn) return <Navigate to="/" replace />;
  return <Component {...(props as P)} />;
}
