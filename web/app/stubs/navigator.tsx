// Navigator and home board: its app-wide contexts.
export { RidivedazaStatusProvider } from '../../navigator/status/RidivedazaStatusProvider';
