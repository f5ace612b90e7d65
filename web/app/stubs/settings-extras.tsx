// Custom sounds, shortcuts and the market-action sound player.
import { nothing, passThrough } from './pass-through';

export const CustomSoundsProvider = passThrough('CustomSoundsProvider');
export { ShortcutsProvider } from '../../settings/shortcuts/ShortcutsProvider';
export { SettingsModalOpener } from '../../settings/window/SettingsModalOpener';
export const MarketActionSoundPlayer = nothing('MarketActionSoundPlayer');
