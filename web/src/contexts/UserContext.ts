// The signed-in user, held by the shell and handed to every page.
import { createContext } from "react";

/** The signed-in user record, mirrored as JSON under the session-storage key "interviewUser". */
export interface ValidatedUser {
  email: string;
  name: string;
  /** The access code typed at sign-in: the interview's UUID. */
  inviteCode: string;
  /** The interview as the sign-in call returned it (typed by the interview API client). */
  interview?: unknown;
  /** Set only on the practice user record of the playground. */
  isPlayground?: boolean;
  /** Never filled and never stored; pages replace the record through the context's setter. */
  setValidatedUser?: (user: ValidatedUser | null) => void;
}

export interface UserContextType {
  validatedUser: ValidatedUser | null;
  /** Writes the record to session storage (or removes it), then updates every consumer. */
  setValidatedUser: (user: ValidatedUser | null) => void;
}

/** Provided by the shell around the router; null only outside it. */
export const UserContext = createContext<UserContextType | null>(null);

/** The payload of the "protocol-url" event. */
export interface ProtocolData {
  type: string;
  uuid: string;
}
