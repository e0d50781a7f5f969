// The Ask chat as a side pane of the window: it leaves the handed-over question to the Ask place.
import Mivo.Ask

AskMivoFullView {
    takesHandedOverQuestion: false
}
