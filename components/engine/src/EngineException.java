/** A refusal the player reads: its message is the Russian sentence of the "personal-error" event. */
final class EngineException extends Exception {
    private static final long serialVersionUID = 1L;

    EngineException(String message) {
        super(message);
    }
}
