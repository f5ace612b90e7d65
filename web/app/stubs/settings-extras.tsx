// Custom sounds, shortcuts and the market-action sound player.
import { nothing, passThrough } from './pass-through';

export const CustomSoundsProvider = passThrough('CustomSoundsProvider');
export const ShortcutsProvider = passThrough('ShortcutsProvider');
export const MarketActionSoundPlayer = nothing('MarketActionSoundPlayer');
