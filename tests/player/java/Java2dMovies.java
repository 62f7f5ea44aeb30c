// Java 2D drawings written as SWF movies by a third-party writer (Debian's FreeHEP SWF
// driver), for the reference comparison: the player meets files it did not write itself.
// Usage: java -cp ... Java2dMovies OUTPUT_FOLDER FONT_FILE
import java.awt.BasicStroke;
import java.awt.Color;
import java.awt.Dimension;
import java.awt.Font;
import java.awt.GradientPaint;
import java.awt.Graphics2D;
import java.awt.Polygon;
import java.awt.geom.AffineTransform;
import java.awt.geom.Ellipse2D;
import java.awt.geom.GeneralPath;
import java.awt.geom.Line2D;
import java.awt.geom.Rectangle2D;
import java.awt.geom.RoundRectangle2D;
import java.awt.image.BufferedImage;
import java.io.File;

import org.freehep.graphicsio.swf.SWFGraphics2D;

public final class Java2dMovies {
    private static final Dimension SIZE = new Dimension(200, 150);

    interface Drawing {
        void draw(Graphics2D g) throws Exception;
    }

    public static void main(String[] args) throws Exception {
        File folder = new File(args[0]);
        Font font = Font.createFont(Font.TRUETYPE_FONT, new File(args[1]));
        write(folder, "java2d-shapes", Java2dMovies::shapes);
        write(folder, "java2d-strokes", Java2dMovies::strokes);
        write(folder, "java2d-gradients", Java2dMovies::gradients);
        write(folder, "java2d-image", Java2dMovies::image);
        write(folder, "java2d-text", g -> text(g, font));
        write(folder, "java2d-clip", Java2dMovies::clipped);
    }

    private static void write(File folder, String name, Drawing drawing) throws Exception {
        SWFGraphics2D g = new SWFGraphics2D(new File(folder, name + ".swf"), SIZE);
        g.startExport();
        drawing.draw(g);
        g.endExport();
    }

    private static void shapes(Graphics2D g) {
        g.setColor(new Color(200, 30, 30));
        g.fill(new Rectangle2D.Double(10, 10, 60, 40));
        g.setColor(new Color(30, 120, 220));
        g.fill(new Ellipse2D.Double(90, 15, 90, 60));
        g.setColor(new Color(40, 160, 60, 160));  // half transparent over the ellipse
        g.fill(new Polygon(new int[] {60, 150, 110}, new int[] {60, 70, 140}, 3));
        g.setColor(new Color(240, 180, 0));
        g.fill(new RoundRectangle2D.Double(10, 90, 70, 45, 20, 20));
        g.setColor(Color.BLACK);
        g.draw(new Ellipse2D.Double(140, 90, 45, 45));
    }

    private static void strokes(Graphics2D g) {
        int[] caps = {BasicStroke.CAP_BUTT, BasicStroke.CAP_ROUND, BasicStroke.CAP_SQUARE};
        int[] joins = {BasicStroke.JOIN_MITER, BasicStroke.JOIN_ROUND, BasicStroke.JOIN_BEVEL};
        for (int i = 0; i < 3; i++) {
            g.setColor(new Color(20, 20, 120));
            g.setStroke(new BasicStroke(10, caps[i], BasicStroke.JOIN_MITER));
            g.draw(new Line2D.Double(20, 20 + 25 * i, 80, 20 + 25 * i));
            GeneralPath zigzag = new GeneralPath();
            zigzag.moveTo(110, 40 + 35 * i);
            zigzag.lineTo(135, 15 + 35 * i);
            zigzag.lineTo(160, 40 + 35 * i);
            zigzag.lineTo(185, 15 + 35 * i);
            g.setColor(new Color(160, 20, 20));
            g.setStroke(new BasicStroke(8, BasicStroke.CAP_BUTT, joins[i]));
            g.draw(zigzag);
        }
        g.setColor(Color.DARK_GRAY);
        g.setStroke(new BasicStroke(1));
        g.draw(new Rectangle2D.Double(10, 95, 80, 45));
        g.setStroke(new BasicStroke(3));
        g.draw(new Line2D.Double(15, 135, 85, 100));
    }

    private static void gradients(Graphics2D g) {
        g.setPaint(new GradientPaint(10, 0, Color.RED, 190, 0, Color.BLUE));
        g.fill(new Rectangle2D.Double(10, 10, 180, 40));
        g.setPaint(new GradientPaint(0, 60, Color.YELLOW, 0, 140, new Color(0, 120, 0)));
        g.fill(new Ellipse2D.Double(10, 60, 80, 80));
        g.setPaint(new GradientPaint(110, 60, Color.WHITE, 150, 100, Color.BLACK));
        g.fill(new Rectangle2D.Double(110, 60, 80, 80));
    }

    private static void image(Graphics2D g) {
        BufferedImage picture = new BufferedImage(16, 12, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < 12; y++)
            for (int x = 0; x < 16; x++)
                picture.setRGB(x, y, ((x * 16) << 16) | ((y * 20) << 8) | ((x + y) % 2 == 0 ? 0xff : 0x40));
        g.drawImage(picture, 10, 10, 80, 60, null);
        AffineTransform turned = AffineTransform.getTranslateInstance(120, 60);
        turned.rotate(Math.toRadians(20));
        turned.scale(3, 3);
        g.drawImage(picture, turned, null);
        g.setColor(new Color(0, 0, 0, 90));
        g.fill(new Rectangle2D.Double(10, 90, 180, 30));
    }

    // Drawings cut by a clip (a mask in the movie), turned and scaled.
    private static void clipped(Graphics2D g) {
        g.clip(new Ellipse2D.Double(20, 10, 160, 130));
        for (int i = 0; i < 8; i++) {
            g.setColor(i % 2 == 0 ? new Color(220, 90, 0) : new Color(0, 90, 160));
            g.fill(new Rectangle2D.Double(0, 20 * i, 200, 20));
        }
        g.translate(100, 75);
        g.rotate(Math.toRadians(30));
        g.scale(1.5, 0.75);
        g.setColor(new Color(255, 255, 255, 200));
        g.fill(new Rectangle2D.Double(-40, -30, 80, 60));
    }

    // Text as glyph outlines: the driver's own font tags give text records without glyphs,
    // which no player draws.
    private static void text(Graphics2D g, Font font) {
        g.setColor(Color.BLACK);
        g.setFont(font.deriveFont(Font.PLAIN, 24f));
        g.drawString("Kelvorn 19", 10, 35);
        g.setColor(new Color(180, 0, 0));
        g.setFont(font.deriveFont(Font.PLAIN, 14f));
        g.drawString("shapes, text & images", 10, 65);
        g.setColor(new Color(0, 0, 160));
        g.setFont(font.deriveFont(AffineTransform.getRotateInstance(Math.toRadians(-15))).deriveFont(18f));
        g.drawString("turned", 40, 130);
    }
}
