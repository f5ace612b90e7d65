// Navigator and home board: its app-wide contexts.
import { passThrough } from './pass-through';

export const RidivedazaStatusProvider = passThrough('RidivedazaStatusProvider');
