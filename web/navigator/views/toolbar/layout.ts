// The window widths at which the controls show their words.

/** Below it the sort menu offers "Group" (sports, grid). */
export const GROUP_BELOW_PX = 768;
/** From it the controls show their text labels and the day menu leads the filter bar. */
export const WIDE_LAYOUT_PX = 1024;
/** From it the view switch shows its words. */
export const LARGE_LAYOUT_PX = 1280;
