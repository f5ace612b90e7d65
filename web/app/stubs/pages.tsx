// The pages the routes load from this chunk (the main window's "/" is the
// navigator's home route).
import { SingleLadder as SingleLadderPage } from '../../market-windows/SingleLadder';
import { HomeRoute, SignedInRoute } from '../../navigator/page/routes';
import { StatusStrip } from '../../navigator/status/StatusStrip';

export { HomeRoute, SignedInRoute };

export const SingleLadder = () => (
  <>
    <StatusStrip />
    <SingleLadderPage />
  </>
);
export { LadderBuilderRoute } from '../../ladder/builder/views/LadderBuilderRoute';
