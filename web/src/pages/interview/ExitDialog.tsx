// The set-up step's exit confirmation; Cancel, a click outside and Escape close it.
import { Button, Dialog, DialogActions, DialogContent, DialogContentText, DialogTitle } from "@mui/material";

export interface ExitDialogProps {
  open: boolean;
  onCancel: () => void;
  onExit: () => void;
}

export default function ExitDialog({ open, onCancel, onExit }: ExitDialogProps) {
  return (
    <Dialog open={open} onClose={onCancel} aria-labelledby="exit-interview-title">
      <DialogTitle id="exit-interview-title">Exit Interview?</DialogTitle>
      <DialogContent>
        <DialogContentText>Are you sure you want to exit the interview? Your progress will be lost.</DialogContentText>
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>Cancel</Button>
        <Button onClick={onExit} color="error" variant="contained">
          Exit
        </Button>
      </DialogActions>
    </Dialog>
  );
}
